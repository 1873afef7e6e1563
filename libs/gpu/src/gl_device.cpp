// gl_device.cpp: the device over an OpenGL 4.5 core context through direct state access. Buffers and
// textures are immutable storage; an sRGB or partial view is a GL texture view. Queue writes run at
// once, recorded commands run at submit (gl_replay.cpp), and each submit ends with a fence that later
// map requests wait on; a map completes in `poll` by copying the range out of the buffer's persistent
// read mapping. GL errors reach the log through the debug callback, never silently. Storage the
// driver cannot allocate is seen at creation: such a buffer is marked and never used, such a texture
// is refused.
#include "gl_device.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "quarlo/gpu/surface.h"
#include "quarlo/log/log.h"

namespace quarlo::gpu {
namespace {

constexpr const char* kTarget = "quarlo_gpu::gl";

void label(GLenum kind, GLuint name, const std::string& text) {
  if (!text.empty()) glObjectLabel(kind, name, static_cast<GLsizei>(text.size()), text.data());
}

// The GL errors left by earlier calls, taken so that the next check sees only its own call's. Bounded:
// a lost context can report an error for ever.
void clear_gl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Whether the calls since clear_gl_errors left the driver out of memory (or any other error: either
// way the object has no storage to use).
bool gl_call_failed() {
  bool failed = false;
  for (int i = 0; i < 16; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    failed = true;
  }
  return failed;
}

void GLAPIENTRY on_debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar* message,
                                 const void*) {
  if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
  QLOG(Error, kTarget, "[gpu] GL: {}", std::string_view(message, length < 0 ? std::strlen(message) : length));
}

GLenum gl_wrap(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    case AddressMode::ClampToEdge: break;
  }
  return GL_CLAMP_TO_EDGE;
}

// Pixel transfer format and type of a texture format.
std::pair<GLenum, GLenum> gl_transfer(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba16Float: return {GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT, GL_FLOAT};
    default: return {GL_RGBA, GL_UNSIGNED_BYTE};
  }
}

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
  bool integer;
};

AttribFormat attrib_format(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return {1, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::Float32x2: return {2, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::Float32x3: return {3, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::Float32x4: return {4, GL_FLOAT, GL_FALSE, false};
    case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, GL_FALSE, true};
    case VertexFormat::Sint32: return {1, GL_INT, GL_FALSE, true};
    case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
    case VertexFormat::Snorm8x4: return {4, GL_BYTE, GL_TRUE, false};
    case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, GL_FALSE, true};
    case VertexFormat::Unorm16x2: return {2, GL_UNSIGNED_SHORT, GL_TRUE, false};
  }
  return {4, GL_FLOAT, GL_FALSE, false};
}

std::string shader_log(GLuint object, bool program) {
  GLint length = 0;
  program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
  program ? glGetProgramInfoLog(object, length, nullptr, text.data())
          : glGetShaderInfoLog(object, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

// One stage of a module: the text behind a version line, its stage macro and its entry point as main;
// `prefix` goes between them and the module's text.
Result<GLuint> compile_stage(const ShaderModule& module, GLenum stage, const std::string& entry,
                             std::string_view prefix = {}) {
  bool vertex = stage == GL_VERTEX_SHADER;
  std::string head = fmt::format("#version 450 core\n#define {} 1\n#define {} main\n{}#line 1\n",
                                 vertex ? "QUARLO_VERTEX" : "QUARLO_FRAGMENT", entry, prefix);
  const char* parts[] = {head.c_str(), module.desc.glsl.c_str()};
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 2, parts, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string text = shader_log(shader, false);
    glDeleteShader(shader);
    return err(fmt::format("shader module '{}' ({} stage, entry {}) does not compile: {}", module.desc.label,
                           vertex ? "vertex" : "fragment", entry, text));
  }
  return shader;
}

// The pipeline's stages compiled and linked into one program; `fragment_prefix` as in compile_stage.
Result<GLuint> build_program(const RenderPipelineDesc& desc, std::string_view fragment_prefix = {}) {
  Result<GLuint> vs = compile_stage(*desc.vertex.module, GL_VERTEX_SHADER, desc.vertex.entry_point);
  if (!vs) return err(vs.error());
  GLuint fs = 0;
  if (desc.fragment) {
    Result<GLuint> made =
        compile_stage(*desc.fragment->module, GL_FRAGMENT_SHADER, desc.fragment->entry_point, fragment_prefix);
    if (!made) {
      glDeleteShader(*vs);
      return err(made.error());
    }
    fs = *made;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  if (fs) glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(*vs);
  if (fs) glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    const std::string& module_label = desc.fragment ? desc.fragment->module->desc.label : desc.vertex.module->desc.label;
    std::string text = fmt::format("shader module '{}' does not link (pipeline '{}'): {}", module_label, desc.label,
                                   shader_log(program, true));
    glDeleteProgram(program);
    return err(std::move(text));
  }
  label(GL_PROGRAM, program, desc.label);
  return program;
}

struct PendingMap {
  BufferRef buffer;
  uint64_t offset, size;
  MapCallback done;
  std::shared_ptr<GLsync> fence;  // the last submit's fence when asked; none: nothing to wait for
};

class GlDevice final : public Device {
 public:
  GlDevice() : life_(std::make_shared<GlLife>()) {
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&on_debug_message, nullptr);
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    limits_.max_texture_dimension_2d = static_cast<uint32_t>(v);
    GLfloat aniso = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &aniso);
    limits_.max_anisotropy = static_cast<uint32_t>(aniso);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &v);
    limits_.min_uniform_buffer_offset_alignment = std::max<uint32_t>(256, static_cast<uint32_t>(v));
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &v);
    limits_.max_uniform_buffer_binding_size = static_cast<uint32_t>(v);
    glGetIntegerv(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &v);
    limits_.max_storage_buffer_binding_size = static_cast<uint32_t>(v);
    glGetIntegerv(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, &v);
    limits_.max_vertex_storage_buffers = static_cast<uint32_t>(std::max(v, 0));
    features_ = kTimestampQuery | kTextureAdapterSpecificFormatFeatures;
  }
  ~GlDevice() override { orphan(); }

  void orphan() {
    if (!life_->alive) return;
    if (last_fence_) glDeleteSync(*last_fence_);
    glDebugMessageCallback(nullptr, nullptr);
    life_->alive = false;
  }

  const Limits& limits() const override { return limits_; }
  Features features() const override { return features_; }
  float timestamp_period() const override { return 1.0f; }

  std::vector<uint32_t> sample_counts(TextureFormat format) const override {
    GLint n = 0;
    GLenum internal = gl_internal_format(format);
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
    std::vector<GLint> counts(static_cast<size_t>(std::max(n, 0)));
    if (n > 0) glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_SAMPLES, n, counts.data());
    std::vector<uint32_t> out{1};
    for (GLint c : counts)
      if (c > 1) out.push_back(static_cast<uint32_t>(c));
    std::sort(out.begin(), out.end());
    return out;
  }

  BufferRef create_buffer(const BufferDesc& desc) override {
    auto b = std::make_shared<GlBuffer>(desc, life_);
    glCreateBuffers(1, &b->name);
    auto size = static_cast<GLsizeiptr>(std::max<uint64_t>(desc.size, 4));
    constexpr GLbitfield kReadMapping = GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    bool map_read = (desc.usage & BufferUsage::MapRead) != 0;
    // A buffer the queue writes may also be written in place (write_buffer_in_place).
    GLbitfield write_mapping = (desc.usage & BufferUsage::CopyDst) != 0 ? GL_MAP_WRITE_BIT : 0;
    clear_gl_errors();
    glNamedBufferStorage(b->name, size, nullptr, GL_DYNAMIC_STORAGE_BIT | write_mapping | (map_read ? kReadMapping : 0));
    bool stored = !gl_call_failed();
    if (stored && map_read)
      b->read_view = static_cast<const uint8_t*>(glMapNamedBufferRange(b->name, 0, size, kReadMapping));
    b->made = stored && (!map_read || (b->read_view && !gl_call_failed()));
    if (!b->made) {
      QLOG(Error, kTarget, "[gpu] buffer '{}' of {} bytes could not be made: the driver is out of memory", desc.label,
           desc.size);
      b->read_view = nullptr;
    }
    label(GL_BUFFER, b->name, desc.label);
    return b;
  }

  Result<TextureRef> create_texture(const TextureDesc& desc) override {
    uint32_t max = limits_.max_texture_dimension_2d;
    if (desc.width == 0 || desc.height == 0 || desc.width > max || desc.height > max)
      return err(fmt::format("texture '{}' of {}x{} is outside the device's 1..{} per side", desc.label, desc.width,
                             desc.height, max));
    if (desc.sample_count > 1) {
      std::vector<uint32_t> counts = sample_counts(desc.format);
      if (std::find(counts.begin(), counts.end(), desc.sample_count) == counts.end())
        return err(fmt::format("texture '{}': {} samples are not offered for {}", desc.label, desc.sample_count,
                               format_name(desc.format)));
    }
    auto t = std::make_shared<GlTexture>(desc, life_);
    GLenum internal = gl_internal_format(desc.format);
    clear_gl_errors();
    if (desc.sample_count > 1) {
      t->target = GL_TEXTURE_2D_MULTISAMPLE;
      glCreateTextures(t->target, 1, &t->name);
      glTextureStorage2DMultisample(t->name, static_cast<GLsizei>(desc.sample_count), internal,
                                    static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height), GL_TRUE);
    } else {
      glCreateTextures(GL_TEXTURE_2D, 1, &t->name);
      glTextureStorage2D(t->name, static_cast<GLsizei>(std::max<uint32_t>(desc.mip_level_count, 1)), internal,
                         static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height));
    }
    if (gl_call_failed())
      return err(fmt::format("texture '{}' of {}x{} could not be made: the driver is out of memory", desc.label,
                             desc.width, desc.height));
    label(GL_TEXTURE, t->name, desc.label);
    return TextureRef(std::move(t));
  }

  // Two GL samplers: the one the description asks for, and its twin with a plain min filter for views of
  // a single level. The two sample one level alike, but a mipmapped min filter makes software
  // rasterisers compute derivatives and a level for every fragment.
  SamplerRef create_sampler(const SamplerDesc& desc) override {
    auto s = std::make_shared<GlSampler>(desc, life_);
    bool min_linear = desc.min_filter == FilterMode::Linear, mip_linear = desc.mipmap_filter == FilterMode::Linear;
    GLint min = min_linear ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    s->name = make_gl_sampler(desc, min);
    s->single_level = make_gl_sampler(desc, min_linear ? GL_LINEAR : GL_NEAREST);
    return s;
  }

  Result<RenderPipelineRef> create_render_pipeline(const RenderPipelineDesc& desc) override {
    if (!desc.vertex.module) return err(fmt::format("render pipeline '{}': no vertex module", desc.label));
    Result<GLuint> program = build_program(desc);
    if (!program) return log_failure(program.error());
    auto p = std::make_shared<GlPipeline>(desc, life_);
    p->program = *program;
    glCreateVertexArrays(1, &p->vao);
    for (size_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
      const VertexBufferLayout& b = desc.vertex.buffers[slot];
      auto s = static_cast<GLuint>(slot);
      for (const VertexAttribute& a : b.attributes) {
        AttribFormat f = attrib_format(a.format);
        glEnableVertexArrayAttrib(p->vao, a.shader_location);
        if (f.integer)
          glVertexArrayAttribIFormat(p->vao, a.shader_location, f.size, f.type, static_cast<GLuint>(a.offset));
        else
          glVertexArrayAttribFormat(p->vao, a.shader_location, f.size, f.type, f.normalized,
                                    static_cast<GLuint>(a.offset));
        glVertexArrayAttribBinding(p->vao, a.shader_location, s);
      }
      glVertexArrayBindingDivisor(p->vao, s, b.step_mode == VertexStepMode::Instance ? 1 : 0);
    }
    return RenderPipelineRef(std::move(p));
  }

  QuerySetRef create_query_set(const QuerySetDesc& desc) override {
    auto q = std::make_shared<GlQuerySet>(desc, life_);
    q->queries.resize(desc.count);
    if (desc.count) glCreateQueries(GL_TIMESTAMP, static_cast<GLsizei>(desc.count), q->queries.data());
    return q;
  }

  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data) override {
    QUARLO_CHECK(offset + data.size() <= buffer.desc.size, "a buffer write past the buffer's end");
    if (data.empty() || !buffer.made) return;
    glNamedBufferSubData(static_cast<const GlBuffer&>(buffer).name, static_cast<GLintptr>(offset),
                         static_cast<GLsizeiptr>(data.size()), data.data());
  }

  void write_buffer_in_place(const Buffer& buffer, uint64_t offset, uint64_t size,
                             const std::function<void(std::span<uint8_t>)>& fill) override {
    QUARLO_CHECK(offset + size <= buffer.desc.size, "a buffer write past the buffer's end");
    if (size == 0) return;
    const auto& b = static_cast<const GlBuffer&>(buffer);
    void* p = (buffer.desc.usage & BufferUsage::CopyDst) != 0 && buffer.made
                  ? glMapNamedBufferRange(b.name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                                          GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT)
                  : nullptr;
    if (!p) {
      Device::write_buffer_in_place(buffer, offset, size, fill);
      return;
    }
    fill({static_cast<uint8_t*>(p), static_cast<size_t>(size)});
    glUnmapNamedBuffer(b.name);
  }

  void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data, const ImageDataLayout& layout,
                     Extent extent) override {
    auto& t = static_cast<const GlTexture&>(*dst.texture);
    uint32_t bpp = std::max<uint32_t>(bytes_per_texel(t.desc.format), 4);
    QUARLO_CHECK(layout.offset + uint64_t{layout.bytes_per_row} * (extent.height ? extent.height - 1 : 0) +
                         uint64_t{extent.width} * bpp <= data.size(),
                 "a texture write reads past its data");
    auto [format, type] = gl_transfer(t.desc.format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / bpp));
    glTextureSubImage2D(t.name, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.x), static_cast<GLint>(dst.y),
                        static_cast<GLsizei>(extent.width), static_cast<GLsizei>(extent.height), format, type,
                        data.data() + layout.offset);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  void submit(std::vector<CommandBuffer> buffers) override {
    for (const CommandBuffer& b : buffers) gl_replay(b);
    if (last_fence_ && last_fence_.use_count() == 1) glDeleteSync(*last_fence_);
    last_fence_ = std::make_shared<GLsync>(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    glFlush();
  }

  void map_read_async(BufferRef buffer, uint64_t offset, uint64_t size, MapCallback done) override {
    bool fits = buffer && (buffer->desc.usage & BufferUsage::MapRead) && offset + size <= buffer->desc.size &&
                buffer->map_state == MapState::Unmapped && buffer->made;
    if (!fits) {
      QLOG(Error, kTarget, "[gpu] map of '{}' refused: not a free map-read buffer holding {} bytes at {}",
           buffer ? buffer->desc.label : "(none)", size, offset);
      if (done) done(MapStatus::Error);
      return;
    }
    buffer->map_state = MapState::Pending;
    pending_.push_back({std::move(buffer), offset, size, std::move(done), last_fence_});
  }

  bool poll(bool wait) override {
    std::vector<PendingMap> ready;
    for (auto it = pending_.begin(); it != pending_.end();) {
      bool signalled = true;
      if (it->fence) {
        GLenum r = glClientWaitSync(*it->fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? 5'000'000'000ull : 0);
        signalled = r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
      }
      if (!signalled) {
        ++it;
        continue;
      }
      ready.push_back(std::move(*it));
      it = pending_.erase(it);
    }
    for (PendingMap& m : ready) {
      auto& b = static_cast<GlBuffer&>(*m.buffer);
      // The bytes are copied into memory of our own; a range too large for the memory left fails this
      // one mapping, and every other mapping still gets its answer.
      try {
        if (b.read_view) {
          // The fence has signalled, so the coherent mapping holds the GPU's writes: one copy, no fill.
          m.buffer->mapped.assign(b.read_view + m.offset, b.read_view + m.offset + m.size);
        } else {
          m.buffer->mapped.resize(m.size);
          if (m.size)
            glGetNamedBufferSubData(b.name, static_cast<GLintptr>(m.offset), static_cast<GLsizeiptr>(m.size),
                                    m.buffer->mapped.data());
        }
      } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(m.buffer->mapped);
        m.buffer->map_state = MapState::Unmapped;
        QLOG(Error, kTarget, "[gpu] map of '{}' failed: no memory to hold its {} bytes", m.buffer->desc.label, m.size);
        if (m.done) m.done(MapStatus::Error);
        continue;
      }
      m.buffer->map_state = MapState::Mapped;
      if (m.done) m.done(MapStatus::Success);
    }
    return pending_.empty();
  }

 private:
  GLuint make_gl_sampler(const SamplerDesc& desc, GLint min_filter) {
    GLuint n = 0;
    glCreateSamplers(1, &n);
    glSamplerParameteri(n, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_wrap(desc.address_u)));
    glSamplerParameteri(n, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_wrap(desc.address_v)));
    glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(n, GL_TEXTURE_MIN_FILTER, min_filter);
    glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, desc.lod_min);
    glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, desc.lod_max);
    float aniso = std::clamp<float>(desc.anisotropy, 1.0f, static_cast<float>(std::max<uint32_t>(limits_.max_anisotropy, 1)));
    glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY, aniso);
    if (desc.compare) {
      glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(gl_compare(*desc.compare)));
    }
    label(GL_SAMPLER, n, desc.label);
    return n;
  }

  Result<RenderPipelineRef> log_failure(std::string text) {
    QLOG(Error, kTarget, "[gpu] {}", text);
    return err(std::move(text));
  }

  GlLifeRef life_;
  Limits limits_;
  Features features_ = 0;
  std::shared_ptr<GLsync> last_fence_;  // of the latest submit
  std::vector<PendingMap> pending_;     // request order
};

}  // namespace

GLenum gl_compare(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: break;
  }
  return GL_ALWAYS;
}

GLenum gl_internal_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8UnormSrgb: return GL_SRGB8_ALPHA8;
    case TextureFormat::Rgba16Float: return GL_RGBA16F;
    case TextureFormat::Depth32Float: return GL_DEPTH_COMPONENT32F;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Bgra8Unorm: break;
  }
  return GL_RGBA8;
}

GLuint gl_name(const TextureView& v) { return v ? static_cast<const GlView&>(*v.object).name : 0; }
GLint gl_level(const TextureView& v) { return v ? static_cast<const GlView&>(*v.object).attach_level : 0; }

GlBuffer::GlBuffer(BufferDesc d, GlLifeRef life) : Buffer(std::move(d)), life_(std::move(life)) {}
GlBuffer::~GlBuffer() {
  if (life_->alive && name) glDeleteBuffers(1, &name);
}

GlTexture::GlTexture(TextureDesc d, GlLifeRef life) : Texture(std::move(d)), life_(std::move(life)) {}
GlTexture::~GlTexture() {
  if (life_->alive && name) glDeleteTextures(1, &name);
}

TextureView GlTexture::create_view(const TextureViewDesc& d) {
  TextureFormat format = d.format.value_or(desc.format);
  uint32_t levels = std::max<uint32_t>(desc.mip_level_count, 1);
  QUARLO_CHECK(d.base_mip_level < levels, "a view's base level is past the texture's levels");
  uint32_t count = d.mip_level_count ? d.mip_level_count : levels - d.base_mip_level;
  QUARLO_CHECK(format == desc.format ||
                   std::find(desc.view_formats.begin(), desc.view_formats.end(), format) != desc.view_formats.end(),
               "a view format the texture does not allow");
  auto v = std::make_shared<GlView>();
  v->texture = shared_from_this();
  v->life = life_;
  if (format == desc.format && d.base_mip_level == 0 && count == levels) {
    v->name = name;
  } else {
    glGenTextures(1, &v->name);
    glTextureView(v->name, target, name, gl_internal_format(format), d.base_mip_level, count, 0, 1);
    v->owned = true;
  }
  v->attach_level = v->owned ? 0 : static_cast<GLint>(d.base_mip_level);
  TextureView out;
  out.object = v;
  out.texture = v->texture;
  out.format = format;
  out.width = std::max<uint32_t>(desc.width >> d.base_mip_level, 1);
  out.height = std::max<uint32_t>(desc.height >> d.base_mip_level, 1);
  out.base_mip_level = d.base_mip_level;
  out.mip_level_count = count;
  out.sample_count = desc.sample_count;
  return out;
}

GlView::~GlView() {
  if (owned && life->alive) glDeleteTextures(1, &name);
}

GlSampler::GlSampler(SamplerDesc d, GlLifeRef life) : Sampler(std::move(d)), life_(std::move(life)) {}
GlSampler::~GlSampler() {
  if (!life_->alive) return;
  if (name) glDeleteSamplers(1, &name);
  if (single_level) glDeleteSamplers(1, &single_level);
}

GlPipeline::GlPipeline(RenderPipelineDesc d, GlLifeRef life) : RenderPipeline(std::move(d)), life_(std::move(life)) {}
GlPipeline::~GlPipeline() {
  if (!life_->alive) return;
  if (window_program && window_program != program) glDeleteProgram(window_program);
  if (program) glDeleteProgram(program);
  if (vao) glDeleteVertexArrays(1, &vao);
}

GlQuerySet::GlQuerySet(QuerySetDesc d, GlLifeRef life) : QuerySet(std::move(d)), life_(std::move(life)) {}
GlQuerySet::~GlQuerySet() {
  if (life_->alive && !queries.empty()) glDeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
}

TextureRef make_surface_texture(Device& device, const SurfaceConfiguration& config) {
  TextureDesc d;
  d.label = "quarlo.surface";
  d.width = std::max<uint32_t>(config.width, 1);
  d.height = std::max<uint32_t>(config.height, 1);
  d.format = TextureFormat::Rgba8Unorm;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding;
  Result<TextureRef> made = device.create_texture(d);
  if (!made) {
    QLOG(Error, kTarget, "[gpu] surface texture: {}", made.error());
    return nullptr;
  }
  return *made;
}

TextureRef make_window_texture(const SurfaceConfiguration& config) {
  TextureDesc d;
  d.label = "quarlo.surface";
  d.width = std::max<uint32_t>(config.width, 1);
  d.height = std::max<uint32_t>(config.height, 1);
  d.format = TextureFormat::Rgba8Unorm;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
  // No GL object of its own: the life record only has to say that there is nothing to release.
  auto t = std::make_shared<GlTexture>(d, std::make_shared<GlLife>());
  t->window = true;
  return t;
}

bool is_window_texture(const Texture& texture) { return static_cast<const GlTexture&>(texture).window; }

// The window's rows run from the bottom, so the window program redeclares gl_FragCoord with its
// origin at the top-left: fragment positions then read as in any other target.
GLuint window_program(GlPipeline& pipeline) {
  if (pipeline.window_program) return pipeline.window_program;
  const RenderPipelineDesc& d = pipeline.desc;
  pipeline.window_program = pipeline.program;
  if (!d.fragment || d.fragment->module->desc.glsl.find("gl_FragCoord") == std::string::npos)
    return pipeline.window_program;
  Result<GLuint> made = build_program(d, "layout(origin_upper_left) in vec4 gl_FragCoord;\n");
  if (made)
    pipeline.window_program = *made;
  else
    QLOG(Error, kTarget, "[gpu] {} (its window program; drawing with the plain one)", made.error());
  return pipeline.window_program;
}

void blit_flipped(const Texture& texture, std::pair<uint32_t, uint32_t> size) {
  auto& t = static_cast<const GlTexture&>(texture);
  GLuint fbo = 0;
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, t.name, 0);
  glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  auto w = static_cast<GLint>(t.desc.width), h = static_cast<GLint>(t.desc.height);
  auto dw = static_cast<GLint>(size.first), dh = static_cast<GLint>(size.second);
  glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glDeleteFramebuffers(1, &fbo);
}

std::unique_ptr<Device> make_gl_device() { return std::make_unique<GlDevice>(); }

void orphan_gl_objects(Device& device) { static_cast<GlDevice&>(device).orphan(); }

}  // namespace quarlo::gpu
