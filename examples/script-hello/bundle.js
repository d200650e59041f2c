import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Button } from "kiv/base";

const presses = signal(0);

function Hello() {
  const page = element("view");
  prop(page, "class", "flex-1 flex-col items-center justify-center gap-4 bg-[#ffffff]");
  const title = element("text");
  prop(title, "class", "text-2xl text-[#111827]");
  insert(title, () => `Hello from a script: ${presses()} presses`);
  append(page, title);
  const label = element("text");
  insert(label, "Press me");
  append(page, Button({
    onPress: () => presses.set(presses() + 1),
    class: "px-4 py-2 rounded-md bg-[#2563eb] text-[#ffffff]",
    children: label,
  }));
  return page;
}

mount(Hello);
