// The game's fight frame drawn by hand in OpenGL 4.5: the least that frame's content costs on
// this GL, as a yardstick for the renderer.
//
// It reads what one frame of bench_render's fight draws (KESTRUNE_FRAME_OUT there: the camera
// and its effects, the lights, the arena's ambient colours, each glTF model with the world
// matrix of every node, the other meshes with their triangles, the interface's quads), loads
// the models with tinygltf, and draws them as the game's frame does at the least:
//   - the key light's shadow map when it casts shadows (one map per cascade, 2x2 comparison taps);
//   - one colour pass into the same colour format (RGBA16F, or R11G11B10F where the game's is
//     compact) and 24-bit depth: the same triangles (skinned on the GPU from the nodes' matrices),
//     the models' own textures with trilinear mipmaps (images over 2048 start a level down, as
//     the game drops their top level at Low and Medium), one GGX metal-roughness BRDF over the
//     directional lights and the point lights, the arena's ambient colours above, around and
//     below, the distance fog, then the sky dome (the game's own sky shader) and the blended
//     meshes (particles) unlit;
//   - bloom (a 360-line chain of six levels, thresholded, added at its strength), the tone map
//     with the vignette into an RGBA8 picture, and the game's own three edge-smoothing passes
//     (RG8 edges, RGBA8 weights) into the window;
//   - the interface's quads blended over the window.
// The sky and smoothing shaders are read from the project's material files (--materials), so
// both programs run the same arithmetic there.
//
// Run: gl_scene --frame FRAME.json --materials SOURCE_DIR [--seconds T] [--warmup N] [--shot FILE.ppm]
// It prints one line with frames=, mean_ms= and median_ms= of frames timed each from the
// first GL call to glFinish after the swap.

#define GL_GLEXT_PROTOTYPES
#include <sys/resource.h>

#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#define TINYGLTF_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_INCLUDE_JSON
// Told not to include its JSON library, the reader needs it included just before.
// clang-format off
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>
// clang-format on

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "thread_times.hpp"

namespace {

using json = nlohmann::json;
// The pipeline-statistics query of fragment shader invocations (core since OpenGL 4.6).
constexpr GLenum FRAGMENT_INVOCATIONS = 0x82F4;

// Every setup error ends here: one line on stderr, then exit status 1, with no clean-up of SDL or
// GL. It is marked noreturn because callers lean on it: floats() goes on after its switch, and
// texture loading, shader building and option parsing carry no error value back.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "gl_scene: %s\n", what.c_str());
  std::exit(1);
}

// ---- column-major 4x4 matrices ----

struct M4 {
  // Sixteen floats with nothing else in the struct, at m[column * 4 + row], so the translation
  // sits in m[12..14]. The layout equals a GLSL mat4 in std430, which lets arrays of M4 go to
  // uniforms and to the bone buffer as raw bytes; another member here would break both. A fresh M4
  // is all zeros, not the identity.
  std::array<float, 16> m{};
};
M4 identity() {
  M4 r;
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}
// The product applies b first and then a, as GLSL's a * b does: projection times view, or a
// joint's world matrix times its inverse bind matrix. Swapping the arguments gives another
// transform.
M4 mul(const M4& a, const M4& b) {
  M4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}
// Takes a flat array of 16 numbers, already column by column. A shorter array makes at() throw,
// while entries past the sixteenth are ignored.
M4 from_json(const json& j) {
  M4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = j.at(i).get<float>();
  return r;
}
// The inverse of a rigid transform (rotation and translation, any uniform scale ignored).
M4 rigid_inverse(const M4& a) {
  M4 r = identity();
  // The inverse of a rotation is its transpose, so rows and columns swap here. The loop after it
  // needs this part finished, since it turns the translation by the new rotation and negates it:
  // with no rotation, a camera at (0, 1, 5) gives a translation of (0, -1, -5).
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) r.m[c * 4 + row] = a.m[row * 4 + c];
  for (int row = 0; row < 3; ++row)
    r.m[12 + row] = -(r.m[row] * a.m[12] + r.m[4 + row] * a.m[13] + r.m[8 + row] * a.m[14]);
  return r;
}
M4 perspective(float fovy_deg, float aspect, float n, float f) {
  // Degrees times pi / 360 is half the angle in radians, so a 90 degree vertical view gives t = 1.
  // The depth terms map the near plane to -1 and the far one to +1, as OpenGL clips: with n = 1
  // and f = 3, m[10] = -2 and m[14] = -3, so z = -1 gives -1 / 1 and z = -3 gives 3 / 3.
  const float t = 1.0f / std::tan(fovy_deg * 3.14159265f / 360.0f);
  M4 r;
  r.m[0] = t / aspect;
  r.m[5] = t;
  r.m[10] = (f + n) / (n - f);
  r.m[11] = -1;
  r.m[14] = 2 * f * n / (n - f);
  return r;
}
struct V3 {
  float x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 norm(V3 a) {
  // Needs a vector of non-zero length, as the division has no guard. look_at() depends on this
  // when it takes the cross product of the view direction and up.
  const float l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
M4 look_at(V3 eye, V3 at, V3 up) {
  // The up vector must not be parallel to the view direction, or s has no length to normalise. u
  // needs no normalising of its own, since s and f are already unit vectors at right angles.
  const V3 f = norm(sub(at, eye)), s = norm(cross(f, up)), u = cross(s, f);
  M4 r = identity();
  r.m[0] = s.x, r.m[4] = s.y, r.m[8] = s.z;
  r.m[1] = u.x, r.m[5] = u.y, r.m[9] = u.z;
  r.m[2] = -f.x, r.m[6] = -f.y, r.m[10] = -f.z;
  // The eye is moved to the origin after the turn, hence the dot products with each axis. The
  // forward axis is stored negated, as the camera looks down -z, so its translation term is
  // positive.
  r.m[12] = -dot(s, eye), r.m[13] = -dot(u, eye), r.m[14] = dot(f, eye);
  return r;
}
// A square box reaching h to each side of the axis, with depths n to f in front of the eye mapped
// to -1..1. The shadow maps are square too, so one half-size serves both directions.
M4 ortho(float h, float n, float f) {
  M4 r = identity();
  r.m[0] = 1 / h;
  r.m[5] = 1 / h;
  r.m[10] = -2 / (f - n);
  r.m[14] = -(f + n) / (f - n);
  return r;
}
// Decodes an sRGB value in 0..1 to linear light, with the straight segment near black: 0.5 comes
// out at about 0.214. It is applied to the ambient colours, while the colours of suns, lamps and
// fog go to the shader as the frame gives them.
float srgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// ---- shaders ----

GLuint compile(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  // GL copies the source text during glShaderSource, so the string may be a temporary, as the text
  // built by material_fragment() is.
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The driver's message is cut to this buffer if it is longer, and the program then stops, so a
    // shader name that comes back from here has compiled.
    char log[8192];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fail(std::string("shader: ") + log);
  }
  return s;
}
GLuint program(const std::string& vs, const std::string& fs) {
  GLuint p = glCreateProgram();
  GLuint a = compile(GL_VERTEX_SHADER, vs), b = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, a);
  glAttachShader(p, b);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[8192];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    fail(std::string("link: ") + log);
  }
  // Deleting an attached shader just marks it; GL keeps it until the program itself goes. After
  // this the program's name is the one handle left to look after.
  glDeleteShader(a);
  glDeleteShader(b);
  return p;
}

// The fragment block of one of the project's material files, with the material system's names
// given plain meanings: a parameter block as a uniform struct, samplers as uniforms.
std::string material_fragment(const std::filesystem::path& file, const std::string& params,
                              const std::string& preamble) {
  std::ifstream in(file);
  if (!in) fail("cannot read " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // The text "fragment {" is ten characters long, which is the 10 added below to start after the
  // brace. The end is the last closing brace in the whole file, so the fragment block has to be
  // the file's final block; anything after it would be pasted into the shader.
  const auto start = text.find("fragment {");
  const auto end = text.rfind('}');
  if (start == std::string::npos || end == std::string::npos || end <= start)
    fail("no fragment block in " + file.string());
  const std::string body = text.substr(start + 10, end - start - 10);
  return "#version 450 core\n" + params + preamble +
         "struct MaterialInputs { vec4 baseColor; };\n"
         "void prepareMaterial(inout MaterialInputs m) {}\n" +
         body +
         "\nlayout(location = 0) out vec4 outColour;\n"
         "void main() { MaterialInputs m; m.baseColor = vec4(0.0); material(m); outColour = m.baseColor; }\n";
}

// Shared by the shadow, lit and blended draws. With uSkinned set, the weighted bones replace
// uModel altogether, because they already lead from the mesh to the world. vDepth is the clip w,
// which for this projection is the distance along the view axis, and the lit shader compares it
// with the cascade split. The attribute locations must agree with upload().
const char* SCENE_VS = R"(#version 450 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNrm;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aJoints;
layout(location = 4) in vec4 aWeights;
layout(location = 5) in vec4 aColour;
layout(std430, binding = 0) readonly buffer Bones { mat4 bones[]; };
uniform mat4 uModel, uViewProj;
uniform int uSkinned;
out vec3 vPos; out vec3 vNrm; out vec2 vUv; out float vDepth; out vec4 vColour;
void main() {
  vColour = aColour;
  mat4 m = uModel;
  if (uSkinned != 0)
    m = bones[int(aJoints.x)] * aWeights.x + bones[int(aJoints.y)] * aWeights.y +
        bones[int(aJoints.z)] * aWeights.z + bones[int(aJoints.w)] * aWeights.w;
  vec4 w = m * vec4(aPos, 1.0);
  vPos = w.xyz;
  vNrm = mat3(m) * aNrm;
  vUv = aUv;
  gl_Position = uViewProj * w;
  vDepth = gl_Position.w;
}
)";

// The shadow pass has no colour attachment, so depth written by the fixed pipeline is all it
// needs.
const char* DEPTH_FS = R"(#version 450 core
void main() {}
)";

// The lit and the unlit draws share this program through uUnlit, which returns early with colour
// already multiplied by alpha. Roughness is held at 0.045 or more and NoV gets 1e-5 added, so the
// GGX terms never divide by zero. A lamp fades to nothing at its range: at half of it f = 0.25,
// win = 0.9375 and the factor is about 0.88. Just the first sun is shadowed. MAX_SUNS and
// MAX_LAMPS must match the limits main() uploads with.
const char* LIT_FS = R"(#version 450 core
in vec3 vPos; in vec3 vNrm; in vec2 vUv; in float vDepth; in vec4 vColour;
layout(location = 0) out vec4 outColour;
layout(binding = 0) uniform sampler2DShadow uShadow0;
layout(binding = 1) uniform sampler2DShadow uShadow1;
layout(binding = 2) uniform sampler2D uBaseMap;
layout(binding = 3) uniform sampler2D uMrMap;
layout(binding = 4) uniform sampler2D uEmissiveMap;
uniform int uHasBase, uHasMr, uHasEmissive, uUnlit;
uniform vec4 uBase; uniform vec3 uEmissive; uniform float uMetallic, uRoughness;
uniform vec3 uEye;
const int MAX_SUNS = 4, MAX_LAMPS = 16;
uniform int uSuns, uLamps, uShadowed, uCascades;
uniform vec3 uSunDir[MAX_SUNS], uSunColour[MAX_SUNS];
uniform vec3 uLampPos[MAX_LAMPS], uLampColour[MAX_LAMPS]; uniform float uLampRange[MAX_LAMPS];
uniform mat4 uLightViewProj[2]; uniform float uSplit; uniform vec2 uShadowTexel;
uniform vec3 uAbove, uAround, uBelow;
uniform int uFog; uniform vec3 uFogColour; uniform float uFogDensity, uFogHeight, uFogFalloff, uFogMax;
const float PI = 3.14159265;
float D_GGX(float NoH, float a) { float a2 = a * a; float f = (NoH * a2 - NoH) * NoH + 1.0; return a2 / (PI * f * f); }
float V_Smith(float NoV, float NoL, float a) {
  float a2 = a * a;
  float gv = NoL * sqrt(NoV * NoV * (1.0 - a2) + a2);
  float gl = NoV * sqrt(NoL * NoL * (1.0 - a2) + a2);
  return 0.5 / (gv + gl);
}
vec3 F_Schlick(float u, vec3 f0) { float f = pow(1.0 - u, 5.0); return f0 + (1.0 - f0) * f; }
vec3 surface(vec3 n, vec3 v, vec3 l, vec3 diffuse, vec3 f0, float a) {
  vec3 h = normalize(v + l);
  float NoV = abs(dot(n, v)) + 1e-5, NoL = clamp(dot(n, l), 0.0, 1.0);
  float NoH = clamp(dot(n, h), 0.0, 1.0), LoH = clamp(dot(l, h), 0.0, 1.0);
  vec3 Fr = D_GGX(NoH, a) * V_Smith(NoV, NoL, a) * F_Schlick(LoH, f0);
  return (Fr + diffuse / PI) * NoL;
}
float taps(sampler2DShadow map, vec4 at) {
  vec3 p = at.xyz / at.w * 0.5 + 0.5;
  if (p.z >= 1.0) return 1.0;
  float s = texture(map, vec3(p.xy + vec2(-0.5, -0.5) * uShadowTexel, p.z));
  s += texture(map, vec3(p.xy + vec2(0.5, -0.5) * uShadowTexel, p.z));
  s += texture(map, vec3(p.xy + vec2(-0.5, 0.5) * uShadowTexel, p.z));
  s += texture(map, vec3(p.xy + vec2(0.5, 0.5) * uShadowTexel, p.z));
  return s * 0.25;
}
float shadow() {
  if (uShadowed == 0) return 1.0;
  if (uCascades > 1 && vDepth > uSplit) return taps(uShadow1, uLightViewProj[1] * vec4(vPos, 1.0));
  return taps(uShadow0, uLightViewProj[0] * vec4(vPos, 1.0));
}
vec3 ambient(vec3 d) {
  float up = clamp(d.y, -1.0, 1.0);
  return up > 0.0 ? mix(uAround, uAbove, up) : mix(uAround, uBelow, -up);
}
vec3 fogged(vec3 c) {
  if (uFog == 0) return c;
  vec3 ray = vPos - uEye;
  float dist = length(ray);
  float k = uFogFalloff * ray.y;
  float integral = uFogDensity * exp(-uFogFalloff * (uEye.y - uFogHeight));
  integral *= abs(k) > 0.01 ? (1.0 - exp(-k)) / k : 1.0 - 0.5 * k;
  float opacity = min(1.0 - exp(-integral * dist), uFogMax);
  return mix(c, uFogColour, opacity);
}
void main() {
  vec4 base = uBase * vColour;
  if (uHasBase != 0) base *= texture(uBaseMap, vUv);
  if (uUnlit != 0) { outColour = vec4(base.rgb * base.a, base.a); return; }
  float metallic = uMetallic, rough = uRoughness;
  if (uHasMr != 0) { vec4 mr = texture(uMrMap, vUv); rough *= mr.g; metallic *= mr.b; }
  vec3 n = normalize(vNrm), v = normalize(uEye - vPos);
  if (!gl_FrontFacing) n = -n;
  rough = max(rough, 0.045);
  float a = rough * rough;
  vec3 diffuse = base.rgb * (1.0 - metallic), f0 = mix(vec3(0.04), base.rgb, metallic);
  vec3 c = vec3(0.0);
  for (int i = 0; i < uSuns; ++i)
    c += surface(n, v, -uSunDir[i], diffuse, f0, a) * uSunColour[i] * (i == 0 ? shadow() : 1.0);
  for (int i = 0; i < uLamps; ++i) {
    vec3 pl = uLampPos[i] - vPos;
    float d2 = dot(pl, pl), f = d2 / (uLampRange[i] * uLampRange[i]);
    float win = clamp(1.0 - f * f, 0.0, 1.0);
    c += surface(n, v, pl * inversesqrt(d2), diffuse, f0, a) * uLampColour[i] * (win * win / max(d2, 1e-4));
  }
  float NoV = clamp(dot(n, v), 0.0, 1.0);
  c += diffuse * ambient(n) + F_Schlick(NoV, f0) * ambient(reflect(-v, n)) * (1.0 - rough);
  vec3 e = uEmissive;
  if (uHasEmissive != 0) e *= texture(uEmissiveMap, vUv).rgb;
  outColour = vec4(fogged(c + e), 1.0);
}
)";

// Passes on the unnormalised direction from the eye to each point of the dome, under the name the
// material's fragment block reads. It uses attribute 0 alone, so the dome can keep the vertex
// array upload() makes for any mesh.
const char* SKY_VS = R"(#version 450 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel, uViewProj; uniform vec3 uEye;
out vec4 variable_direction;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  variable_direction = vec4(w.xyz - uEye, 0.0);
  gl_Position = uViewProj * w;
}
)";

// One triangle covers the window with no vertex buffer: ids 0, 1 and 2 give (0, 0), (2, 0) and (0,
// 2), which become corners at -1 and 3 in clip space. The part on screen has vUv running from 0 to
// 1, and there is no diagonal seam where fragments would be shaded twice.
const char* FULL_VS = R"(#version 450 core
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The first bloom level: the lit picture brought down to the bloom's size, bright parts only.
const char* BLOOM_FIRST_FS = R"(#version 450 core
in vec2 vUv; layout(location = 0) out vec4 o;
layout(binding = 0) uniform sampler2D uSource;
void main() {
  vec3 c = texture(uSource, vUv).rgb;
  float l = max(c.r, max(c.g, c.b));
  o = vec4(c * max(l - 1.0, 0.0) / max(l, 1e-4), 1.0);
}
)";

// Thirteen taps going down a level, a 3x3 tent going up.
const char* BLOOM_DOWN_FS = R"(#version 450 core
in vec2 vUv; layout(location = 0) out vec4 o;
layout(binding = 0) uniform sampler2D uSource; uniform vec2 uTexel;
void main() {
  vec2 t = uTexel;
  vec3 c = texture(uSource, vUv).rgb * 0.125;
  c += (texture(uSource, vUv + t * vec2(-1, -1)).rgb + texture(uSource, vUv + t * vec2(1, -1)).rgb +
        texture(uSource, vUv + t * vec2(-1, 1)).rgb + texture(uSource, vUv + t * vec2(1, 1)).rgb) * 0.125;
  c += (texture(uSource, vUv + t * vec2(-2, -2)).rgb + texture(uSource, vUv + t * vec2(2, -2)).rgb +
        texture(uSource, vUv + t * vec2(-2, 2)).rgb + texture(uSource, vUv + t * vec2(2, 2)).rgb) * 0.03125;
  c += (texture(uSource, vUv + t * vec2(-2, 0)).rgb + texture(uSource, vUv + t * vec2(2, 0)).rgb +
        texture(uSource, vUv + t * vec2(0, -2)).rgb + texture(uSource, vUv + t * vec2(0, 2)).rgb) * 0.0625;
  o = vec4(c, 1.0);
}
)";

// The tent's weights are 4 for the centre, 2 for each of four sides and 1 for each of four
// corners, 16 in all, so the division keeps the brightness. uTexel is the texel size of the
// smaller level being read, not of the one being written.
const char* BLOOM_UP_FS = R"(#version 450 core
in vec2 vUv; layout(location = 0) out vec4 o;
layout(binding = 0) uniform sampler2D uSource; uniform vec2 uTexel;
void main() {
  vec2 t = uTexel;
  vec3 c = texture(uSource, vUv).rgb * 4.0;
  c += (texture(uSource, vUv + t * vec2(-1, 0)).rgb + texture(uSource, vUv + t * vec2(1, 0)).rgb +
        texture(uSource, vUv + t * vec2(0, -1)).rgb + texture(uSource, vUv + t * vec2(0, 1)).rgb) * 2.0;
  c += texture(uSource, vUv + t * vec2(-1, -1)).rgb + texture(uSource, vUv + t * vec2(1, -1)).rgb +
       texture(uSource, vUv + t * vec2(-1, 1)).rgb + texture(uSource, vUv + t * vec2(1, 1)).rgb;
  o = vec4(c / 16.0, 1.0);
}
)";

// Bloom added, tone mapped (the ACES fit), vignette, display-encoded, dithered.
const char* TONEMAP_FS = R"(#version 450 core
in vec2 vUv; layout(location = 0) out vec4 o;
layout(binding = 0) uniform sampler2D uHdr;
layout(binding = 1) uniform sampler2D uBloom;
uniform int uBloomOn, uVignetteOn; uniform float uBloomStrength, uMid, uRound, uFeather; uniform vec2 uAspect;
vec3 aces(vec3 x) { return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }
void main() {
  vec3 c = texelFetch(uHdr, ivec2(gl_FragCoord.xy), 0).rgb;
  if (uBloomOn != 0) c += texture(uBloom, vUv).rgb * uBloomStrength;
  c = aces(c);
  if (uVignetteOn != 0) {
    vec2 d = (vUv - 0.5) * mix(vec2(1.0), uAspect / length(uAspect) * 1.414, uRound);
    float r = length(d) * 1.414;
    c *= 1.0 - 0.5 * smoothstep(uMid, uMid + uFeather, r);
  }
  c = pow(c, vec3(1.0 / 2.2));
  c += (fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5) / 255.0;
  o = vec4(c, 1.0);
}
)";

// Boxes come in window pixels, measured from the top left as x, y, width, height. The last factor
// flips y, since clip space points up: a y of 0 gives -1 and then +1, the top edge.
const char* UI_VS = R"(#version 450 core
uniform vec4 uBox; uniform vec2 uWindow;
out vec2 vUv;
void main() {
  const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
  vec2 p = corners[gl_VertexID];
  vUv = p;
  vec2 px = uBox.xy + p * uBox.zw;
  gl_Position = vec4(px / uWindow * 2.0 - 1.0, 0.0, 1.0) * vec4(1.0, -1.0, 1.0, 1.0);
}
)";

// The colour goes out multiplied by its alpha, to fit the GL_ONE, GL_ONE_MINUS_SRC_ALPHA blending
// of the interface pass. A pictured quad is multiplied by its texture's alpha as well.
const char* UI_FS = R"(#version 450 core
in vec2 vUv; layout(location = 0) out vec4 o;
layout(binding = 0) uniform sampler2D uPicture;
uniform vec4 uColour; uniform int uPictured;
void main() {
  vec4 c = uColour;
  if (uPictured != 0) c *= texture(uPicture, vUv);
  o = vec4(c.rgb * c.a, c.a);
}
)";

// ---- geometry ----

struct Vertex {
  // Twenty floats with no padding, 80 bytes. upload() repeats this order as byte offsets, so a
  // change here has to be made there and in SCENE_VS too. Joint numbers are kept as floats and
  // turned back to integers in the shader.
  float p[3], n[3], uv[2], joints[4], weights[4], colour[4];
};
// A handle that is copied freely: copies in Primitive and Draw name the same vertex array, and no
// copy frees it. It lives until the context is deleted.
struct Gpu {
  GLuint vao = 0;
  GLsizei count = 0;
};
Gpu upload(const std::vector<Vertex>& v, const std::vector<unsigned>& idx) {
  Gpu g;
  GLuint vb, ib;
  glCreateBuffers(1, &vb);
  glCreateBuffers(1, &ib);
  // Storage with no flags cannot be changed afterwards, which suits geometry that is written once.
  // The two buffer names are dropped at the end of the function; the vertex array keeps the
  // buffers in use.
  glNamedBufferStorage(vb, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), 0);
  glNamedBufferStorage(ib, static_cast<GLsizeiptr>(idx.size() * sizeof(unsigned)), idx.data(), 0);
  glCreateVertexArrays(1, &g.vao);
  glVertexArrayVertexBuffer(g.vao, 0, vb, 0, sizeof(Vertex));
  glVertexArrayElementBuffer(g.vao, ib);
  // Byte offsets and component counts of position, normal, uv, joints, weights and colour, in the
  // order of Vertex. For example uv starts at 24, after two groups of three floats, and joints at
  // 32, after two more.
  const GLuint offsets[6] = {0, 12, 24, 32, 48, 64};
  const GLint sizes[6] = {3, 3, 2, 4, 4, 4};
  for (GLuint a = 0; a < 6; ++a) {
    glEnableVertexArrayAttrib(g.vao, a);
    glVertexArrayAttribFormat(g.vao, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
    glVertexArrayAttribBinding(g.vao, a, 0);
  }
  g.count = static_cast<GLsizei>(idx.size());
  return g;
}

// One accessor's elements as floats, `width` per element (normalised integers scaled to [0, 1]).
std::vector<float> floats(const tinygltf::Model& m, int accessor, int width) {
  std::vector<float> out;
  // glTF marks an absent accessor with -1. The empty result is a signal to the callers, which then
  // fill in defaults: load_model() for normals, uvs, joints, weights and colours, main() for
  // inverse bind matrices.
  if (accessor < 0) return out;
  const auto& a = m.accessors.at(static_cast<std::size_t>(accessor));
  const auto& view = m.bufferViews.at(static_cast<std::size_t>(a.bufferView));
  const auto& buf = m.buffers.at(static_cast<std::size_t>(view.buffer));
  const int comp = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  // ByteStride gives the view's own stride, or the packed element size where the view has none, so
  // interleaved and packed data take one path. Element 2, component 1 of floats with a stride of
  // 32 is at 2 * 32 + 4 = 68 bytes from the base.
  const int stride = a.ByteStride(view);
  const unsigned char* base = buf.data.data() + view.byteOffset + a.byteOffset;
  out.reserve(a.count * static_cast<std::size_t>(width));
  for (std::size_t i = 0; i < a.count; ++i)
    for (int c = 0; c < width; ++c) {
      const unsigned char* at = base + i * static_cast<std::size_t>(stride) + static_cast<std::size_t>(c * comp);
      float v = 0;
      switch (a.componentType) {
        // The bytes are copied out instead of read through a cast pointer, because the address is
        // just an offset into a byte vector and the cast would break the language's aliasing
        // rules. The same holds for the two integer kinds below.
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, at, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          // Plain integers keep their value, as joint numbers must, while normalised ones become
          // fractions: a weight byte of 255 is 1.0 and one of 51 is 0.2.
          v = *at;
          if (a.normalized) v /= 255.0f;
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t s;
          std::memcpy(&s, at, 2);
          v = s;
          if (a.normalized) v /= 65535.0f;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t s;
          std::memcpy(&s, at, 4);
          v = static_cast<float>(s);
          break;
        }
        // Signed bytes and shorts end the program here instead of being read as something else.
        default: fail("an accessor of a kind this program does not read");
      }
      out.push_back(v);
    }
  return out;
}

// The defaults are the glTF ones for factors: white, fully metallic and fully rough. A map of 0
// means there is none, and the draw loops turn that into a uHas... flag of 0 and the white
// texture, so the factor stands alone.
struct Material {
  float base[4] = {1, 1, 1, 1}, emissive[3] = {0, 0, 0};
  float metallic = 1, roughness = 1;
  GLuint base_map = 0, mr_map = 0, emissive_map = 0;
  bool double_sided = false, blend = false;
};
struct Primitive {
  Gpu gpu;
  int material = -1;
};
// meshes and materials keep the order of the file's own lists, so a node's mesh number and a
// primitive's material number index them directly. The parsed file is kept because main() still
// reads its nodes, skins and inverse bind matrices.
struct Model {
  tinygltf::Model file;
  std::vector<std::vector<Primitive>> meshes;
  std::vector<Material> materials;
};

GLuint texture(const tinygltf::Model& m, int index, bool colour, bool drop_top) {
  // Each of the early returns gives 0, which the materials treat as having no map: no texture
  // named, no image behind it, or pixels that are not four channels wide as the upload below
  // expects.
  if (index < 0) return 0;
  const auto& t = m.textures.at(static_cast<std::size_t>(index));
  if (t.source < 0) return 0;
  const auto& img = m.images.at(static_cast<std::size_t>(t.source));
  if (img.image.empty() || img.component != 4) return 0;
  // A full chain down to 1x1: 1024x512 needs 1 + 10 = 11 levels. Immutable storage has to be given
  // the count up front, before the mipmaps are generated.
  const int levels = 1 + static_cast<int>(std::floor(std::log2(std::max(img.width, img.height))));
  GLuint tex;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  // Colour and emissive maps are stored as sRGB so that sampling hands the shader linear light.
  // Metallic-roughness maps hold plain numbers, and decoding them would shift every value.
  glTextureStorage2D(tex, levels, colour ? GL_SRGB8_ALPHA8 : GL_RGBA8, img.width, img.height);
  glTextureSubImage2D(tex, 0, 0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.image.data());
  glGenerateTextureMipmap(tex);
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The top level stays in memory but is no longer sampled: a 4096 texture is read from its 2048
  // level down. The comparison is strict, so a 2048 texture keeps its full size.
  if (drop_top && std::max(img.width, img.height) > 2048) glTextureParameteri(tex, GL_TEXTURE_BASE_LEVEL, 1);
  return tex;
}

Model load_model(const std::filesystem::path& path) {
  Model out;
  tinygltf::TinyGLTF loader;
  std::string err, warn;
  const bool ok = path.extension() == ".glb" ? loader.LoadBinaryFromFile(&out.file, &err, &warn, path.string())
                                             : loader.LoadASCIIFromFile(&out.file, &err, &warn, path.string());
  if (!ok) fail(path.string() + ": " + err);
  const auto& m = out.file;
  // Materials come first and are pushed one for each of the file's, with no gaps, so that the
  // primitive's material number stays a valid index into this list.
  for (const auto& mat : m.materials) {
    Material g;
    const auto& pbr = mat.pbrMetallicRoughness;
    for (int i = 0; i < 4; ++i) g.base[i] = static_cast<float>(pbr.baseColorFactor[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i) g.emissive[i] = static_cast<float>(mat.emissiveFactor[static_cast<std::size_t>(i)]);
    g.metallic = static_cast<float>(pbr.metallicFactor);
    g.roughness = static_cast<float>(pbr.roughnessFactor);
    g.base_map = texture(m, pbr.baseColorTexture.index, true, true);
    g.mr_map = texture(m, pbr.metallicRoughnessTexture.index, false, true);
    g.emissive_map = texture(m, mat.emissiveTexture.index, true, true);
    g.double_sided = mat.doubleSided;
    g.blend = mat.alphaMode == "BLEND";
    out.materials.push_back(g);
  }
  for (const auto& mesh : m.meshes) {
    std::vector<Primitive> prims;
    for (const auto& p : mesh.primitives) {
      // Returns -1 for an attribute the primitive lacks, which is the value floats() answers with
      // an empty vector.
      auto at = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
      };
      const auto pos = floats(m, at("POSITION"), 3), nrm = floats(m, at("NORMAL"), 3),
                 uv = floats(m, at("TEXCOORD_0"), 2);
      const auto joints = floats(m, at("JOINTS_0"), 4), weights = floats(m, at("WEIGHTS_0"), 4);
      const int colour_at = at("COLOR_0");
      // glTF allows three or four components for vertex colours, so the width is read from the
      // accessor. With three, the loop below leaves alpha at 1; with no colours at all, the vertex
      // is white and does not change the material.
      const int colour_width = colour_at < 0 ? 4
                                             : tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(
                                                   m.accessors.at(static_cast<std::size_t>(colour_at)).type));
      const auto colours = floats(m, colour_at, colour_width);
      // Positions decide the vertex count, and the other attributes are indexed by it, so where
      // present they must have at least as many elements. Absent ones get neutral values: a normal
      // pointing up, uv 0, and the whole weight on joint 0.
      std::vector<Vertex> verts(pos.size() / 3);
      for (std::size_t i = 0; i < verts.size(); ++i) {
        Vertex& v = verts[i];
        for (int c = 0; c < 3; ++c) v.p[c] = pos[i * 3 + static_cast<std::size_t>(c)];
        for (int c = 0; c < 3; ++c)
          v.n[c] = nrm.empty() ? (c == 1 ? 1.0f : 0.0f) : nrm[i * 3 + static_cast<std::size_t>(c)];
        for (int c = 0; c < 2; ++c) v.uv[c] = uv.empty() ? 0.0f : uv[i * 2 + static_cast<std::size_t>(c)];
        for (int c = 0; c < 4; ++c) v.joints[c] = joints.empty() ? 0.0f : joints[i * 4 + static_cast<std::size_t>(c)];
        for (int c = 0; c < 4; ++c)
          v.weights[c] = weights.empty() ? (c == 0 ? 1.0f : 0.0f) : weights[i * 4 + static_cast<std::size_t>(c)];
        for (int c = 0; c < 4; ++c)
          v.colour[c] = c < colour_width && !colours.empty()
                            ? colours[i * static_cast<std::size_t>(colour_width) + static_cast<std::size_t>(c)]
                            : 1.0f;
      }
      std::vector<unsigned> idx;
      if (p.indices >= 0) {
        for (float f : floats(m, p.indices, 1)) idx.push_back(static_cast<unsigned>(f));
      } else {
        // A primitive with no index list uses its vertices in order, so the draw loops can use
        // glDrawElements for everything.
        for (unsigned i = 0; i < verts.size(); ++i) idx.push_back(i);
      }
      prims.push_back({upload(verts, idx), p.material});
    }
    out.meshes.push_back(std::move(prims));
  }
  return out;
}

// One thing to draw in the colour and shadow passes.
struct Draw {
  // bones, when filled, take the place of model in the shader. material points either into a
  // Model's list or at a draw's own material, so the models have to stay where they are for as
  // long as the draws are used.
  Gpu gpu;
  M4 model = identity();
  std::vector<M4> bones;  // skinned when not empty
  const Material* material = nullptr;
  Material own;  // for meshes that come without a model
  bool casts = true, sky = false, unlit_blend = false;
  std::map<std::string, std::array<float, 4>> params;  // the sky's
};

struct Target {
  // A framebuffer name of 0 is the window's own in OpenGL, so a Target left at its defaults must
  // not be rendered to as if it were a texture.
  GLuint fbo = 0, colour = 0;
  int width = 0, height = 0;
};
Target colour_target(int width, int height, GLenum format) {
  Target t{0, 0, width, height};
  glCreateTextures(GL_TEXTURE_2D, 1, &t.colour);
  glTextureStorage2D(t.colour, 1, format, width, height);
  glTextureParameteri(t.colour, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(t.colour, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping matters for the passes that sample beyond the edge, as the bloom's wide taps do: with
  // the default repeat mode, light from one side of the picture would show up on the other.
  glTextureParameteri(t.colour, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(t.colour, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glCreateFramebuffers(1, &t.fbo);
  glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.colour, 0);
  // Checked with the colour texture alone. The scene's depth texture is attached to its target
  // later, in main().
  if (glCheckNamedFramebufferStatus(t.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) fail("incomplete framebuffer");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string frame_path, shot;
  // Each --skip adds a name. Those acted on are bloom, smaa, vignette, fog, interface,
  // key-shadows, arena, fighters, sky and particles; another name is accepted and has no effect.
  std::vector<std::string> skip;  // things left out, for where the reference's frame goes
  bool stats = false;
  std::filesystem::path materials;
  double seconds = 3.0;
  int warmup = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value it returns, so the loop does not take that value for an option. An
    // option at the end of the line with no value stops the program.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--frame")
      frame_path = next();
    else if (a == "--materials")
      materials = next();
    else if (a == "--seconds")
      seconds = std::atof(next());
    else if (a == "--warmup")
      warmup = std::atoi(next());
    else if (a == "--shot")
      shot = next();
    else if (a == "--skip")
      skip.push_back(next());
    else if (a == "--stats")
      stats = true;
    else
      fail("unknown option " + a);
  }
  if (frame_path.empty() || materials.empty())
    fail("usage: gl_scene --frame FRAME.json --materials SOURCE_DIR [--seconds T] [--shot F.ppm]");
  json frame;
  {
    std::ifstream in(frame_path);
    if (!in) fail("cannot read " + frame_path);
    in >> frame;
  }
  // The window, the scene target and the smoothing targets all take this size. The tone map
  // fetches the lit picture by fragment coordinate, so the sizes have to agree pixel for pixel.
  const int width = frame.at("width"), height = frame.at("height");

  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The window needs no depth buffer: the scene is depth-tested in its own target, and what
  // reaches the window is full-screen triangles and flat quads. The attributes have to be set
  // before the window is created to count.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_Window* win = SDL_CreateWindow("gl_scene", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!win) fail(SDL_GetError());
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) fail(SDL_GetError());
  // No waiting for the display's refresh, which would otherwise round the measured frame times up
  // to its period.
  SDL_GL_SetSwapInterval(0);

  // ---- what is drawn ----
  const json& cam = frame.at("camera");
  // A copy, so that the skips below can change it. They edit the data instead of the drawing code,
  // and everything further down sees a frame that never had the feature.
  json post = frame.at("post");
  auto skipped = [&](const char* name) { return std::find(skip.begin(), skip.end(), name) != skip.end(); };
  if (skipped("bloom")) post["bloom"] = false;
  if (skipped("smaa")) post["smaa"] = 0;
  if (skipped("vignette")) post["vignette"] = false;
  if (skipped("fog")) post["fog"] = false;
  if (skipped("interface")) frame.erase("interface");
  // The first sun is the key light, the one the shaders and the shadow set-up treat as casting.
  // Turning its flag off removes the maps and the lookups, while its light stays.
  if (skipped("key-shadows") && frame.contains("suns") && !frame["suns"].empty()) frame["suns"][0]["shadows"] = false;
  const M4 eye_world = from_json(cam.at("world"));
  const V3 eye{eye_world.m[12], eye_world.m[13], eye_world.m[14]};
  // The camera comes as its place in the world, so it is inverted to make the view, and the
  // projection is applied after it. The inverse used here expects that matrix to carry no scale.
  const M4 view_proj = mul(
      perspective(cam.at("fov"), static_cast<float>(width) / static_cast<float>(height), cam.at("near"), cam.at("far")),
      rigid_inverse(eye_world));
  // The camera's exposure as the renderer sets it (aperture 1, shutter 2^-EV100, ISO 100).
  const float exposure = 1.0f / (1.2f * std::exp2(cam.at("ev100").get<float>()));

  std::vector<Model> models;
  std::vector<Draw> draws;
  long triangles = 0;
  const json model_list = frame.contains("models") ? frame["models"] : json::array();
  const json extra_list = frame.contains("extras") ? frame["extras"] : json::array();
  // All models are loaded before any draw is made, because draws keep pointers to their materials
  // and a growing vector would move the models. A skipped model is loaded all the same.
  for (const auto& jm : model_list) models.push_back(load_model(jm.at("file").get<std::string>()));
  std::size_t mi = 0;
  for (const auto& jm : model_list) {
    const bool arena = mi == 0;
    // The index moves on before the skip is tested, so leaving out the arena does not make the
    // next model count as the arena.
    const Model& model = models[mi++];
    // The first model is the arena's scene, the others the fighters.
    if (skipped(arena ? "arena" : "fighters")) continue;
    std::map<int, M4> world;
    // The node numbers are JSON keys, hence text that has to be converted. The matrices are
    // already world matrices, so the node hierarchy is never walked here.
    for (const auto& [key, m] : jm.at("nodes").items()) world[std::stoi(key)] = from_json(m);
    std::vector<int> drawn = jm.at("drawn").get<std::vector<int>>();
    // A node listed twice is drawn once: 7, 3, 7 becomes 3, 7. Without this its triangles would be
    // counted and drawn double.
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    for (int n : drawn) {
      const auto& node = model.file.nodes.at(static_cast<std::size_t>(n));
      if (node.mesh < 0) continue;
      Draw d;
      d.model = world.count(n) ? world[n] : identity();
      if (node.skin >= 0) {
        const auto& skin = model.file.skins.at(static_cast<std::size_t>(node.skin));
        const auto ibm = floats(model.file, skin.inverseBindMatrices, 16);
        for (std::size_t j = 0; j < skin.joints.size(); ++j) {
          M4 inv = identity();
          if (ibm.size() >= (j + 1) * 16) std::copy_n(ibm.begin() + static_cast<long>(j * 16), 16, inv.m.begin());
          const int joint = skin.joints[j];
          // The inverse bind matrix takes a vertex from the mesh into the joint's space, and the
          // joint's world matrix takes it to its posed place. The mesh node's own matrix has no
          // part in this, as glTF prescribes for skins. A joint with no recorded matrix counts as
          // the identity, and so does an absent inverse bind matrix.
          d.bones.push_back(mul(world.count(joint) ? world[joint] : identity(), inv));
        }
      }
      for (const auto& p : model.meshes.at(static_cast<std::size_t>(node.mesh))) {
        Draw one = d;
        one.gpu = p.gpu;
        one.material = p.material >= 0 ? &model.materials[static_cast<std::size_t>(p.material)] : &one.own;
        one.unlit_blend = one.material->blend;
        triangles += p.gpu.count / 3;
        draws.push_back(std::move(one));
      }
    }
  }
  // Counts the extra meshes by package for the lines on stderr. Skipped meshes are counted too,
  // since the count comes before the skip.
  std::map<std::string, int> packages;
  for (const auto& je : extra_list) {
    const auto pos = je.at("positions").get<std::vector<float>>(), nrm = je.at("normals").get<std::vector<float>>();
    const auto uv = je.at("uvs").get<std::vector<float>>();
    std::vector<Vertex> verts(pos.size() / 3);
    for (std::size_t i = 0; i < verts.size(); ++i) {
      Vertex& v = verts[i];
      for (int c = 0; c < 3; ++c) v.p[c] = pos[i * 3 + static_cast<std::size_t>(c)];
      for (int c = 0; c < 3; ++c)
        v.n[c] = nrm.size() == pos.size() ? nrm[i * 3 + static_cast<std::size_t>(c)] : (c == 1 ? 1.0f : 0.0f);
      for (int c = 0; c < 2; ++c)
        v.uv[c] = uv.size() / 2 == verts.size() ? uv[i * 2 + static_cast<std::size_t>(c)] : 0.0f;
      // The weight array starts at zero like the rest of the vertex. These meshes have no bones,
      // so the shader uses their model matrix and this weight just keeps the vertex well formed.
      v.weights[0] = 1;
      std::fill_n(v.colour, 4, 1.0f);
    }
    Draw d;
    d.gpu = upload(verts, je.at("indices").get<std::vector<unsigned>>());
    d.model = from_json(je.at("world"));
    const std::string package = je.at("package");
    ++packages[package];
    // The package named sky gets the sky program and its parameters. For --skip, everything else
    // in this list goes by the name particles, whatever its package.
    d.sky = package == "sky";
    if (skipped(d.sky ? "sky" : "particles")) continue;
    for (int c = 0; c < 4; ++c) d.own.base[c] = je.at("color").at(c);
    d.own.metallic = 0;
    d.own.roughness = 0.6f;
    // The engine's surfaces are lit; the game's own packages other than the sky are sprites,
    // glows and particles: unlit and blended.
    d.unlit_blend = !d.sky && package != "standard" && package != "textured" && package != "lit" &&
                    package != "fighter" && package != "floor";
    // The frame may turn casting off for a mesh but cannot turn it on for a blended mesh or the
    // sky.
    d.casts = je.value("casts", true) && !d.unlit_blend && !d.sky;
    if (je.contains("params"))
      for (const auto& [k, v] : je["params"].items())
        if (v.size() == 4) d.params[k] = {v[0], v[1], v[2], v[3]};
    triangles += d.gpu.count / 3;
    draws.push_back(std::move(d));
  }
  // The extras get the pointer to their own material here, after the list has stopped growing:
  // growth moves the elements, and own lies inside them.
  for (auto& d : draws)
    if (!d.material) d.material = &d.own;
  for (const auto& [name, n] : packages) std::fprintf(stderr, "gl_scene: %d meshes of package %s\n", n, name.c_str());

  // ---- programs ----
  const GLuint depth_prog = program(SCENE_VS, DEPTH_FS), lit_prog = program(SCENE_VS, LIT_FS);
  const GLuint sky_prog = program(
      SKY_VS, material_fragment(
                  materials / "kestrune_game/materials/sky.mat",
                  "struct Sky { vec4 night, cloud, horizon, glow, shine, motion; };\nuniform Sky materialParams;\n",
                  "in vec4 variable_direction;\nuniform float uTime;\nvec4 getUserTime() { return vec4(uTime); }\n"));
  const GLuint smaa_prog =
      program(FULL_VS, material_fragment(materials / "engine/materials/smaa.mat",
                                         "struct Smaa { vec4 tuning; };\nuniform Smaa materialParams;\n"
                                         "layout(binding = 0) uniform sampler2D materialParams_colour;\n"
                                         "layout(binding = 1) uniform sampler2D materialParams_edges;\n"
                                         "layout(binding = 2) uniform sampler2D materialParams_weights;\n",
                                         "in vec2 vUv;\nvec2 getUV0() { return vUv; }\n"));
  const GLuint first_prog = program(FULL_VS, BLOOM_FIRST_FS), down_prog = program(FULL_VS, BLOOM_DOWN_FS);
  const GLuint up_prog = program(FULL_VS, BLOOM_UP_FS), tone_prog = program(FULL_VS, TONEMAP_FS);
  const GLuint ui_prog = program(UI_VS, UI_FS);
  // Looks the name up again at every call, in the frame loop as well, so these lookups are part of
  // the measured time. A uniform the program does not use gives -1, and GL ignores values set at
  // -1; that lets shared code set a uniform for programs that lack it.
  auto U = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };

  // ---- lights ----
  const json suns = frame.contains("suns") ? frame["suns"] : json::array();
  const json lamps = frame.contains("lamps") ? frame["lamps"] : json::array();
  const bool shadowed = !suns.empty() && suns[0].value("shadows", false);
  // With no shadows the maps shrink to 1x1 but still exist, because the lit program has two shadow
  // samplers that get bound on each frame. The shader then never reads them, as uShadowed is 0.
  const int shadow_size = shadowed ? suns[0].value("size", 2048) : 1;
  const int cascades = shadowed ? std::clamp(suns[0].value("cascades", 1), 1, 2) : 1;
  std::array<GLuint, 2> shadow_tex{}, shadow_fbo{};
  std::array<M4, 2> light_vp{identity(), identity()};
  // Measured along the view axis, the same quantity as vDepth. Fragments beyond it read the second
  // map, provided there are two cascades.
  const float split = 12.0f;
  for (int c = 0; c < 2; ++c) {
    glCreateTextures(GL_TEXTURE_2D, 1, &shadow_tex[static_cast<std::size_t>(c)]);
    const GLuint t = shadow_tex[static_cast<std::size_t>(c)];
    glTextureStorage2D(t, 1, GL_DEPTH_COMPONENT24, shadow_size, shadow_size);
    glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes each lookup return the result of the depth comparison instead of the depth. Together
    // with linear filtering, one tap blends four comparisons.
    glTextureParameteri(t, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTextureParameteri(t, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glCreateFramebuffers(1, &shadow_fbo[static_cast<std::size_t>(c)]);
    glNamedFramebufferTexture(shadow_fbo[static_cast<std::size_t>(c)], GL_DEPTH_ATTACHMENT, t, 0);
    // A framebuffer with depth alone is told that it draws to no colour buffer, as its default
    // would name an attachment it does not have.
    glNamedFramebufferDrawBuffer(shadow_fbo[static_cast<std::size_t>(c)], GL_NONE);
  }
  if (shadowed) {
    const auto d = suns[0].at("direction");
    const V3 dir = norm({d[0], d[1], d[2]});
    // The near cascade around the fight, the far one over the arena.
    const std::array<float, 2> reach{cascades > 1 ? 8.0f : 14.0f, 30.0f};
    for (int c = 0; c < 2; ++c) {
      const float r = reach[static_cast<std::size_t>(c)];
      // The light's eye stands 3r back from the origin and the box is 6r deep, so the origin lies
      // mid-depth. For r = 8 that is 24 units back, 48 deep and 16 wide.
      const V3 from{-dir.x * 3 * r, -dir.y * 3 * r, -dir.z * 3 * r};
      // A light pointing almost straight down would be parallel to the y axis, which look_at()
      // cannot take as its up vector, so z is used for it.
      const V3 up = std::fabs(dir.y) > 0.95f ? V3{0, 0, 1} : V3{0, 1, 0};
      light_vp[static_cast<std::size_t>(c)] = mul(ortho(r, 0.1f, 6 * r), look_at(from, {0, 0, 0}, up));
    }
  }
  glUseProgram(lit_prog);
  // Suns past the fourth and lamps past the sixteenth are dropped, to the sizes of the shader's
  // arrays.
  glUniform1i(U(lit_prog, "uSuns"), static_cast<int>(std::min<std::size_t>(suns.size(), 4)));
  for (std::size_t i = 0; i < std::min<std::size_t>(suns.size(), 4); ++i) {
    const auto& s = suns[i];
    const float lux = s.at("lux").get<float>() * exposure;
    const float dir[3] = {s["direction"][0], s["direction"][1], s["direction"][2]};
    const float col[3] = {s["color"][0].get<float>() * lux, s["color"][1].get<float>() * lux,
                          s["color"][2].get<float>() * lux};
    // The direction goes up as the frame gives it, without the normalising done for the shadow
    // matrix. The shader uses it as a unit vector, so the frame has to supply one.
    glUniform3fv(U(lit_prog, ("uSunDir[" + std::to_string(i) + "]").c_str()), 1, dir);
    glUniform3fv(U(lit_prog, ("uSunColour[" + std::to_string(i) + "]").c_str()), 1, col);
  }
  glUniform1i(U(lit_prog, "uLamps"), static_cast<int>(std::min<std::size_t>(lamps.size(), 16)));
  for (std::size_t i = 0; i < std::min<std::size_t>(lamps.size(), 16); ++i) {
    const auto& l = lamps[i];
    // Lumens to candela, as the renderer takes a point light's intensity.
    const float cd = l.at("lumens").get<float>() / (4.0f * 3.14159265f) * exposure;
    const float pos[3] = {l["position"][0], l["position"][1], l["position"][2]};
    const float col[3] = {l["color"][0].get<float>() * cd, l["color"][1].get<float>() * cd,
                          l["color"][2].get<float>() * cd};
    glUniform3fv(U(lit_prog, ("uLampPos[" + std::to_string(i) + "]").c_str()), 1, pos);
    glUniform3fv(U(lit_prog, ("uLampColour[" + std::to_string(i) + "]").c_str()), 1, col);
    glUniform1f(U(lit_prog, ("uLampRange[" + std::to_string(i) + "]").c_str()), l.at("range"));
  }
  if (frame.contains("ambient")) {
    const auto& a = frame["ambient"];
    const float k = a.at("intensity").get<float>() * exposure;
    for (const char* side : {"above", "around", "below"}) {
      const float c[3] = {srgb(a[side][0]) * k, srgb(a[side][1]) * k, srgb(a[side][2]) * k};
      // Builds the uniform's name from the key: "above" becomes u, A and bove, so uAbove. Without
      // an ambient entry these three uniforms keep GL's starting value of zero, and there is no
      // ambient light.
      const std::string name = std::string("u") + static_cast<char>(std::toupper(side[0])) + (side + 1);
      glUniform3fv(U(lit_prog, name.c_str()), 1, c);
    }
  }
  const float eyev[3] = {eye.x, eye.y, eye.z};
  glUniform3fv(U(lit_prog, "uEye"), 1, eyev);
  glUniform1i(U(lit_prog, "uShadowed"), shadowed ? 1 : 0);
  glUniform1i(U(lit_prog, "uCascades"), cascades);
  glUniform1f(U(lit_prog, "uSplit"), split);
  glUniform2f(U(lit_prog, "uShadowTexel"), 1.0f / static_cast<float>(shadow_size),
              1.0f / static_cast<float>(shadow_size));
  // Both matrices go up in one call from the first one's address, which works because M4 is
  // exactly 16 floats and the array is contiguous.
  glUniformMatrix4fv(U(lit_prog, "uLightViewProj"), 2, GL_FALSE, light_vp[0].m.data());
  glUniformMatrix4fv(U(lit_prog, "uViewProj"), 1, GL_FALSE, view_proj.m.data());
  glUniform1i(U(lit_prog, "uFog"), post.value("fog", false) ? 1 : 0);
  {
    // The fog's colour is read even when fog is off, so the frame must always carry it. The other
    // settings fall back to defaults.
    const float fc[3] = {post["fog_color"][0], post["fog_color"][1], post["fog_color"][2]};
    glUniform3fv(U(lit_prog, "uFogColour"), 1, fc);
    glUniform1f(U(lit_prog, "uFogDensity"), post.value("fog_density", 0.0f));
    glUniform1f(U(lit_prog, "uFogHeight"), post.value("fog_height", 0.0f));
    glUniform1f(U(lit_prog, "uFogFalloff"), post.value("fog_falloff", 1.0f));
    glUniform1f(U(lit_prog, "uFogMax"), post.value("fog_max_opacity", 1.0f));
  }
  glUseProgram(sky_prog);
  glUniformMatrix4fv(U(sky_prog, "uViewProj"), 1, GL_FALSE, view_proj.m.data());
  glUniform3fv(U(sky_prog, "uEye"), 1, eyev);
  // The sky's clock stands still, so every timed frame draws the same picture and the times can be
  // compared.
  glUniform1f(U(sky_prog, "uTime"), 10.0f);

  // ---- targets ----
  const GLenum hdr_format = post.value("compact_color", false) ? GL_R11F_G11F_B10F : GL_RGBA16F;
  Target hdr = colour_target(width, height, hdr_format);
  GLuint depth;
  // A depth texture of the scene's own, kept between passes: the sky and the blended meshes are
  // tested against what the opaque pass left in it.
  glCreateTextures(GL_TEXTURE_2D, 1, &depth);
  glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT24, width, height);
  glNamedFramebufferTexture(hdr.fbo, GL_DEPTH_ATTACHMENT, depth, 0);
  const bool bloom = post.value("bloom", false);
  std::vector<Target> chain;
  if (bloom) {
    // The width follows the window's shape and both sizes halve, rounding down: a 1280x720 window
    // gives 640x360, 320x180, 160x90, 80x45, 40x22 and 20x11.
    int bh = 360, bw = std::max(1, width * 360 / height);
    for (int level = 0; level < 6 && bh >= 2; ++level, bw /= 2, bh /= 2)
      chain.push_back(colour_target(bw, bh, GL_R11F_G11F_B10F));
  }
  const int smaa = post.value("smaa", 0);
  Target picture, edges, weights;
  if (smaa > 0) {
    picture = colour_target(width, height, GL_RGBA8);
    edges = colour_target(width, height, GL_RG8);
    weights = colour_target(width, height, GL_RGBA8);
  }
  GLuint white;
  glCreateTextures(GL_TEXTURE_2D, 1, &white);
  glTextureStorage2D(white, 1, GL_RGBA8, 1, 1);
  // Four full bytes, a factor of 1 in every channel. The texture fills sampler slots that have
  // nothing else to hold, so a slot never keeps a texture from an earlier draw or pass.
  const unsigned char px[4] = {255, 255, 255, 255};
  glTextureSubImage2D(white, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // What a caption's or picture's quad samples: its picture is not drawn, only its cost.
  GLuint clear_picture;
  glCreateTextures(GL_TEXTURE_2D, 1, &clear_picture);
  glTextureStorage2D(clear_picture, 1, GL_RGBA8, 1, 1);
  const unsigned char nothing[4] = {0, 0, 0, 0};
  glTextureSubImage2D(clear_picture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nothing);
  // The core profile refuses to draw without a vertex array bound, even when the shader makes its
  // positions from gl_VertexID alone.
  GLuint empty_vao;
  glCreateVertexArrays(1, &empty_vao);
  GLuint bones_buf;
  glCreateBuffers(1, &bones_buf);
  // One buffer serves all skinned draws and is made for the largest skeleton. Starting from 1
  // keeps its size above zero, which GL requires, when nothing is skinned.
  std::size_t most_bones = 1;
  for (const auto& d : draws) most_bones = std::max(most_bones, d.bones.size());
  // Immutable storage can be rewritten by glNamedBufferSubData just because of this flag. Binding
  // point 0 below is the one SCENE_VS declares for its bones.
  glNamedBufferStorage(bones_buf, static_cast<GLsizeiptr>(most_bones * sizeof(M4)), nullptr, GL_DYNAMIC_STORAGE_BIT);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, bones_buf);

  const json ui = frame.contains("interface") ? frame["interface"] : json::array();
  // Indexed by the smaa setting, which therefore has to lie in 0..4; entry 0 is a filler, as the
  // passes do not run then. Level 2, for instance, uses a threshold of 0.1 and a search of 8.
  const float level_search[5] = {0, 4, 8, 16, 32}, level_threshold[5] = {0, 0.15f, 0.1f, 0.1f, 0.05f};

  // The program passed in must be the one in use, since glUniform writes to the current program.
  auto bind_geometry = [&](GLuint prog, const Draw& d) {
    glUniformMatrix4fv(U(prog, "uModel"), 1, GL_FALSE, d.model.m.data());
    glUniform1i(U(prog, "uSkinned"), d.bones.empty() ? 0 : 1);
    if (!d.bones.empty())
      glNamedBufferSubData(bones_buf, 0, static_cast<GLsizeiptr>(d.bones.size() * sizeof(M4)), d.bones.data());
    glBindVertexArray(d.gpu.vao);
  };

  // With --stats, the fragments each pass shades (the pipeline's own count), for one frame.
  GLuint query = 0;
  const char* counting = nullptr;
  std::vector<std::pair<std::string, GLuint>> shaded;
  if (stats) glGenQueries(1, &query);
  // Closes the count of the pass before and opens one for the pass named; a null name closes the
  // last. One query object is enough because its result is read before it starts again. That read
  // waits for the GPU, so counting frames are not fit for timing.
  auto mark = [&](const char* pass) {
    if (!stats) return;
    if (counting) {
      glEndQuery(FRAGMENT_INVOCATIONS);
      GLuint n = 0;
      glGetQueryObjectuiv(query, GL_QUERY_RESULT, &n);
      shaded.emplace_back(counting, n);
    }
    counting = pass;
    if (pass) glBeginQuery(FRAGMENT_INVOCATIONS, query);
  };
  auto draw_frame = [&]() {
    glEnable(GL_DEPTH_TEST);
    // The last frame ended with depth writes and the depth test off. glClear obeys the depth mask,
    // so without this line the depth buffers would keep the previous frame's contents.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    mark("shadow map");
    if (shadowed) {
      glUseProgram(depth_prog);
      glEnable(GL_POLYGON_OFFSET_FILL);
      // Pushes the stored depths slightly away from the light, more on slanted surfaces, so that
      // lit surfaces do not shadow themselves through rounding.
      glPolygonOffset(2.0f, 4.0f);
      // Both sides of each triangle cast, so open or single-sided meshes leave no holes in their
      // shadows.
      glDisable(GL_CULL_FACE);
      for (int c = 0; c < cascades; ++c) {
        glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo[static_cast<std::size_t>(c)]);
        glViewport(0, 0, shadow_size, shadow_size);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUniformMatrix4fv(U(depth_prog, "uViewProj"), 1, GL_FALSE, light_vp[static_cast<std::size_t>(c)].m.data());
        for (const auto& d : draws) {
          if (!d.casts) continue;
          bind_geometry(depth_prog, d);
          glDrawElements(GL_TRIANGLES, d.gpu.count, GL_UNSIGNED_INT, nullptr);
        }
      }
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    mark("opaque");
    glBindFramebuffer(GL_FRAMEBUFFER, hdr.fbo);
    glViewport(0, 0, width, height);
    glClearColor(0.043f, 0.039f, 0.047f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(lit_prog);
    glBindTextureUnit(0, shadow_tex[0]);
    glBindTextureUnit(1, shadow_tex[1]);
    for (const auto& d : draws) {
      // The sky and the blended meshes wait for their own passes: the sky gains from the depth
      // already laid down, and blending needs the finished background.
      if (d.sky || d.unlit_blend) continue;
      const Material& m = *d.material;
      if (m.double_sided)
        glDisable(GL_CULL_FACE);
      else
        glEnable(GL_CULL_FACE);
      glUniform4fv(U(lit_prog, "uBase"), 1, m.base);
      glUniform3fv(U(lit_prog, "uEmissive"), 1, m.emissive);
      glUniform1f(U(lit_prog, "uMetallic"), m.metallic);
      glUniform1f(U(lit_prog, "uRoughness"), m.roughness);
      glUniform1i(U(lit_prog, "uHasBase"), m.base_map ? 1 : 0);
      glUniform1i(U(lit_prog, "uHasMr"), m.mr_map ? 1 : 0);
      glUniform1i(U(lit_prog, "uHasEmissive"), m.emissive_map ? 1 : 0);
      // The blended pass sets this to 1 in the same program, and uniforms outlive the frame, so it
      // has to be put back.
      glUniform1i(U(lit_prog, "uUnlit"), 0);
      glBindTextureUnit(2, m.base_map ? m.base_map : white);
      glBindTextureUnit(3, m.mr_map ? m.mr_map : white);
      glBindTextureUnit(4, m.emissive_map ? m.emissive_map : white);
      bind_geometry(lit_prog, d);
      glDrawElements(GL_TRIANGLES, d.gpu.count, GL_UNSIGNED_INT, nullptr);
    }
    mark("sky");
    // The sky last, where nothing nearer was drawn.
    glDisable(GL_CULL_FACE);
    glUseProgram(sky_prog);
    for (const auto& d : draws) {
      if (!d.sky) continue;
      // The frame names the sky's parameters freely; a name that the sky's shader does not use has
      // no location and is ignored.
      for (const auto& [name, v] : d.params) glUniform4fv(U(sky_prog, ("materialParams." + name).c_str()), 1, v.data());
      glUniformMatrix4fv(U(sky_prog, "uModel"), 1, GL_FALSE, d.model.m.data());
      glBindVertexArray(d.gpu.vao);
      glDrawElements(GL_TRIANGLES, d.gpu.count, GL_UNSIGNED_INT, nullptr);
    }
    mark("blended");
    glEnable(GL_BLEND);
    // The unlit path gives colour already multiplied by alpha, so the source is added as it is and
    // the background is dimmed by 1 - alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended meshes are hidden by nearer opaque ones but do not hide each other. They are drawn
    // in the order of the list, not sorted by distance.
    glDepthMask(GL_FALSE);
    glUseProgram(lit_prog);
    for (const auto& d : draws) {
      if (!d.unlit_blend) continue;
      glUniform4fv(U(lit_prog, "uBase"), 1, d.material->base);
      glUniform1i(U(lit_prog, "uHasBase"), d.material->base_map ? 1 : 0);
      glBindTextureUnit(2, d.material->base_map ? d.material->base_map : white);
      glUniform1i(U(lit_prog, "uUnlit"), 1);
      bind_geometry(lit_prog, d);
      glDrawElements(GL_TRIANGLES, d.gpu.count, GL_UNSIGNED_INT, nullptr);
    }
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // From here to the end of the frame no vertex data is read; the full-screen triangles and the
    // quads come from gl_VertexID.
    glBindVertexArray(empty_vao);
    mark("bloom");
    if (bloom) {
      for (std::size_t i = 0; i < chain.size(); ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, chain[i].fbo);
        glViewport(0, 0, chain[i].width, chain[i].height);
        const GLuint prog = i == 0 ? first_prog : down_prog;
        glUseProgram(prog);
        // Each level reads the one made just before it, and the first reads the lit picture, so
        // the loop has to run from large to small. The first program has no uTexel, and setting it
        // there does nothing.
        const Target& from = i == 0 ? hdr : chain[i - 1];
        glUniform2f(U(prog, "uTexel"), 1.0f / static_cast<float>(from.width), 1.0f / static_cast<float>(from.height));
        glBindTextureUnit(0, from.colour);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
      glEnable(GL_BLEND);
      // Plain addition: each level is widened and added onto the next larger one, from the
      // smallest up. At the end chain[0] holds the sum of all levels, which is what the tone map
      // samples.
      glBlendFunc(GL_ONE, GL_ONE);
      glUseProgram(up_prog);
      for (std::size_t i = chain.size() - 1; i > 0; --i) {
        glBindFramebuffer(GL_FRAMEBUFFER, chain[i - 1].fbo);
        glViewport(0, 0, chain[i - 1].width, chain[i - 1].height);
        glUniform2f(U(up_prog, "uTexel"), 1.0f / static_cast<float>(chain[i].width),
                    1.0f / static_cast<float>(chain[i].height));
        glBindTextureUnit(0, chain[i].colour);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
      glDisable(GL_BLEND);
    }
    mark("tone map");
    // With smoothing off the tone map writes straight to the window; with it on, to a picture the
    // smoothing passes can sample.
    glBindFramebuffer(GL_FRAMEBUFFER, smaa > 0 ? picture.fbo : 0);
    glViewport(0, 0, width, height);
    glUseProgram(tone_prog);
    glUniform1i(U(tone_prog, "uBloomOn"), bloom ? 1 : 0);
    glUniform1f(U(tone_prog, "uBloomStrength"), post.value("bloom_strength", 0.1f));
    glUniform1i(U(tone_prog, "uVignetteOn"), post.value("vignette", false) ? 1 : 0);
    glUniform1f(U(tone_prog, "uMid"), post.value("vignette_mid", 0.5f));
    glUniform1f(U(tone_prog, "uRound"), post.value("vignette_roundness", 0.5f));
    glUniform1f(U(tone_prog, "uFeather"), post.value("vignette_feather", 0.5f));
    // Width over height against 1. The shader blends this into the vignette's shape by uRound,
    // from an oval that follows the window at 0 to a circle at 1.
    glUniform2f(U(tone_prog, "uAspect"), static_cast<float>(width) / static_cast<float>(height), 1.0f);
    glBindTextureUnit(0, hdr.colour);
    glBindTextureUnit(1, bloom ? chain[0].colour : white);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    mark("smoothing");
    if (smaa > 0) {
      glUseProgram(smaa_prog);
      const GLint tuning = U(smaa_prog, "materialParams.tuning");
      const std::array<GLuint, 3> into{edges.fbo, weights.fbo, 0};
      // Edges are found from the picture, weights from the edges, and the last pass uses the
      // weights to write the window. White fills the other slots so that a pass never has the
      // texture it is writing bound for reading, which GL leaves undefined.
      const std::array<std::array<GLuint, 2>, 3> reads{
          {{white, white}, {edges.colour, white}, {white, weights.colour}}};
      for (int pass = 0; pass < 3; ++pass) {
        glBindFramebuffer(GL_FRAMEBUFFER, into[static_cast<std::size_t>(pass)]);
        // The third component tells the shader which of the three passes it is running, as they
        // share one program.
        glUniform4f(tuning, level_threshold[smaa], level_search[smaa], static_cast<float>(pass), 0.0f);
        glBindTextureUnit(0, picture.colour);
        glBindTextureUnit(1, reads[static_cast<std::size_t>(pass)][0]);
        glBindTextureUnit(2, reads[static_cast<std::size_t>(pass)][1]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
    }
    mark("interface");
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(ui_prog);
    glUniform2f(U(ui_prog, "uWindow"), static_cast<float>(width), static_cast<float>(height));
    // Fully transparent, so a quad marked as a picture leaves the window unchanged but is still
    // shaded and blended. Plain quads ignore it and show their colour.
    glBindTextureUnit(0, clear_picture);
    for (const auto& q : ui) {
      const float box[4] = {q["box"][0], q["box"][1], q["box"][2], q["box"][3]};
      const float colour[4] = {q["color"][0], q["color"][1], q["color"][2], q["color"][3]};
      glUniform4fv(U(ui_prog, "uBox"), 1, box);
      glUniform4fv(U(ui_prog, "uColour"), 1, colour);
      glUniform1i(U(ui_prog, "uPictured"), q.value("picture", false) ? 1 : 0);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glDisable(GL_BLEND);
    mark(nullptr);
  };

  // Keeps the window responsive between frames. Closing it ends the program at once with status 0
  // and without the result line.
  auto pump = []() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) std::exit(0);
  };
  // Untimed frames, drawn just as the timed ones are, so that work GL puts off until first use
  // does not fall into the measurement.
  for (int i = 0; i < warmup; ++i) {
    pump();
    draw_frame();
    SDL_GL_SwapWindow(win);
    glFinish();
  }
  // One check covers the set-up and the warm-up frames, because GL keeps an error until it is
  // asked. The timed loop does not ask.
  if (GLenum err = glGetError(); err != GL_NO_ERROR) fail("GL error " + std::to_string(err));
  if (stats) {
    // The warm-up frames were counted as well, so their entries are dropped and exactly one frame
    // is reported.
    shaded.clear();
    draw_frame();
    SDL_GL_SwapWindow(win);
    glFinish();
    // Turns mark() into an early return, so the timed frames neither run queries nor wait for
    // their results.
    stats = false;
    // Gives the counts a scale: at 1280x720 a window is 921600 fragments, so a pass that shades
    // 1843200 shows as 2.00 windows.
    const double window = static_cast<double>(width) * static_cast<double>(height);
    for (const auto& [pass, n] : shaded)
      std::printf("shaded %-10s %9u fragments  %.2f windows\n", pass.c_str(), n, static_cast<double>(n) / window);
  }
  if (!shot.empty()) {
    // Drawn but not swapped yet, because the contents of the back buffer are undefined after a
    // swap.
    draw_frame();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows of three-byte pixels are not always a multiple of four, GL's default row alignment: a
    // width of 1366 makes 4098 bytes. Packed rows match the size of the vector and of the file's
    // lines.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (FILE* f = std::fopen(shot.c_str(), "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", width, height);
      // GL's first row is the bottom one and a PPM's is the top one, so the rows are written from
      // last to first.
      for (int y = height - 1; y >= 0; --y)
        std::fwrite(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3], 1,
                    static_cast<std::size_t>(width) * 3, f);
      std::fclose(f);
    }
    SDL_GL_SwapWindow(win);
    glFinish();
  }
  // Every thread's processor time, the rasteriser's included: it moves far less with the
  // machine's load than the wall clock does.
  auto cpu_seconds = [] {
    rusage u{};
    // User and system time of the whole process are added up. With several threads at work, cpu_ms
    // can be larger than mean_ms.
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
  };
  // Both readings of processor time are taken after loading, warm-up and the screenshot, so their
  // differences cover the timed loop.
  const double cpu_before = cpu_seconds();
  const bench::ThreadTimes threads_before = bench::thread_cpu_seconds();
  using clock = std::chrono::steady_clock;
  std::vector<double> ms;
  const auto begin = clock::now();
  while (std::chrono::duration<double>(clock::now() - begin).count() < seconds) {
    // The event pump falls within the timed span as well as the drawing. glFinish closes it, so a
    // frame's time includes its GPU work and not just the issuing of commands.
    const auto t0 = clock::now();
    pump();
    draw_frame();
    SDL_GL_SwapWindow(win);
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
  }
  const double total = std::chrono::duration<double, std::milli>(clock::now() - begin).count();
  // Divided by the frames drawn: 0.9 seconds of processor time over 300 frames is 3 ms each.
  const double cpu_ms = (cpu_seconds() - cpu_before) * 1000.0 / static_cast<double>(ms.size());
  // This program makes its GL calls on its main thread: its "other" time is the game's "driver".
  const bench::ThreadTimes threads_after = bench::thread_cpu_seconds();
  const double gl_ms = (threads_after.other - threads_before.other) * 1000.0 / static_cast<double>(ms.size());
  const double raster_ms = (threads_after.raster - threads_before.raster) * 1000.0 / static_cast<double>(ms.size());
  // Sorted in a copy. The median is the element at half the count, so of four frames the third
  // fastest; a few stalled frames move it far less than they move the mean.
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  // One line of name=value pairs. Shadow size and cascades print as 0 when the key light casts
  // none, and tris counts the scene's triangles once, without the shadow passes.
  std::printf(
      "scene tris=%ld draws=%zu shadow=%d cascades=%d bloom=%d smaa=%d quads=%zu frames=%zu mean_ms=%.3f "
      "median_ms=%.3f cpu_ms=%.3f gl_ms=%.3f raster_ms=%.3f\n",
      triangles, draws.size(), shadowed ? shadow_size : 0, shadowed ? cascades : 0, bloom ? 1 : 0, smaa, ui.size(),
      ms.size(), total / static_cast<double>(ms.size()), sorted[sorted.size() / 2], cpu_ms, gl_ms, raster_ms);
  // Deleting the context releases all the buffers, textures and programs made above, none of which
  // is deleted one by one. It goes before the window it was made for.
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
