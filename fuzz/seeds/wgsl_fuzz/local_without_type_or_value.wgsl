fn shade(uv: vec2f) -> vec4f {
  var v = 1.0;
  var v  ;rp&=
  cvf(v);
}