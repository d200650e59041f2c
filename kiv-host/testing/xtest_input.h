#pragma once
// A keyboard and a mouse for tests, on an X server: key presses and pointer moves, presses and wheel
// notches made by the server's XTEST extension, so they reach the clients as a real keyboard's and
// mouse's do (through the server's input focus, grabs and the window under the pointer). Also the
// few other things a user's desktop does that a test needs from the server: the input focus put
// on a window, a window's place on the screen and its pixels read back.
//
// Every call only queues requests; `sync` sends them and waits until the server has handled them
// (and so has delivered the events they made).

#include "kiv-host/canvas/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace kiv_host::testing {

class XtestInput {
public:
    // Connects to the display (e.g. ":3"); `valid()` is false when it cannot, or when the server
    // lacks XTEST, and `problem()` says why.
    explicit XtestInput(const std::string& display);
    ~XtestInput();
    XtestInput(const XtestInput&) = delete;
    XtestInput& operator=(const XtestInput&) = delete;

    bool valid() const { return m_connection != nullptr; }
    const std::string& problem() const { return m_problem; }

    // --- the keyboard (a US layout, as Xvfb starts with) ---
    // A key pressed and released by its key symbol, with the modifier keys of `modifiers` (the
    // desktop's bits, `kiv_host::window::modifier`) held around it as a typist holds them: pressed
    // first, released last. Shift is held as well when the symbol is on the key's shifted level.
    // False when no key makes the symbol.
    bool key(uint32_t keysym, uint32_t modifiers = 0);
    // One character typed: the key that makes it (with Shift for its shifted level); a character
    // no key makes is put on a spare key first, as an on-screen keyboard does.
    bool type_character(char32_t character);
    // A key held or let go by its key symbol, nothing else pressed with it.
    bool key_down(uint32_t keysym);
    bool key_up(uint32_t keysym);

    // --- the mouse, in the root window's pixels ---
    void move(int x, int y);
    // Buttons: 1 left, 2 middle, 3 right.
    void button(int button, bool down);
    // Wheel notches: positive down (button 5) or right (button 7), negative up or left.
    void wheel(int notches_y, int notches_x = 0);

    // --- the desktop ---
    // The input focus on `window` (there is no window manager on a test server to give it), and
    // the window above its siblings.
    void focus(uint32_t window);
    void raise(uint32_t window);
    // Which window holds the input focus now (a round trip).
    uint32_t focused() const;
    // Whether the window is mapped and viewable (a round trip).
    bool viewable(uint32_t window) const;
    // Where the window's top-left pixel is on the root window (a round trip).
    std::optional<std::pair<int, int>> origin(uint32_t window) const;
    // A client message of type "_KIV_TEST_MARK", sent to the client that made `window` after
    // everything queued before it: when that client reads it, it has read the events made before.
    // Answers the mark's serial, which grows with every mark of this connection whatever window
    // it went to, so that a mark still on its way to a window gone since never stands for a later
    // one; 0 without a connection.
    uint32_t mark(uint32_t window);
    // The atom of those marks.
    uint32_t mark_atom() const { return m_mark_atom; }
    // Sends what is queued and waits until the server has handled it; false when the connection
    // broke.
    bool sync() const;
    // The pixels of a part of a window, as the server holds them (the part must be on screen).
    std::shared_ptr<canvas::Image> read(uint32_t window, int x, int y, int width, int height,
                                        double scale = 1) const;

private:
    struct Place {
        uint8_t keycode = 0;
        bool shifted = false;
    };
    std::optional<Place> place_of(uint32_t keysym);
    void load_mapping();
    void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0);
    void modifiers_down(uint32_t modifiers);
    void modifiers_up(uint32_t modifiers);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_mark_atom = 0;
    uint32_t m_marks = 0;
    std::string m_problem;
    uint8_t m_min_keycode = 8;
    uint8_t m_per_keycode = 0;
    std::vector<uint32_t> m_keysyms;
    // The spare key characters with no key of their own are put on, once found.
    std::optional<uint8_t> m_spare;
};

}  // namespace kiv_host::testing
