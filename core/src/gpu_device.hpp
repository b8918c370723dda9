// A thin layer over the WebGPU C API for the GPU samplers: a device context
// opened for one call, buffers, compute pipelines, dispatch and blocking
// readback.  The native library is loaded on first use, so that the rest of the
// core works where it or a GPU is missing.
//
// Every failure of the interface, also the errors it reports asynchronously
// (validation, out of memory), becomes a message: the sampler returns it and
// the call ends cleanly.  Callers check `failure()` after each group of
// creation calls and before anything that would act on an invalid object.
#pragma once

#include <webgpu.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::gpu {

struct Api;  // the loaded entry points

// Directory holding the native library, as the host application knows it; tried
// before the location found at build time and the system's search path.
void set_library_dir(std::string dir);

// Loads the library once per process; the message says why it could not be.
std::expected<const Api*, std::string> load_api();

// An owned handle of the interface, released on destruction.
template <class H>
class Handle {
public:
    Handle() = default;
    Handle(H h, void (*release)(H)) : h_(h), release_(release) {}
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)), release_(o.release_) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
            release_ = o.release_;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h_) release_(std::exchange(h_, nullptr));
    }
    H get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    H h_ = nullptr;
    void (*release_)(H) = nullptr;
};

struct Buffer {
    Handle<WGPUBuffer> handle;
    std::uint64_t size = 0;
};

struct Kernel {
    Handle<WGPUShaderModule> module;
    Handle<WGPUComputePipeline> pipeline;
};

enum class LimitsPolicy { WebGpuDefault, Adapter };

// One recorded command encoder.
class Encoder {
public:
    void dispatch(const char* pass_label, const Kernel& k, WGPUBindGroup group, std::uint32_t workgroups);
    void copy(const Buffer& from, const Buffer& to, std::uint64_t bytes);

private:
    friend class Context;
    const Api* api_ = nullptr;
    Handle<WGPUCommandEncoder> enc_;
};

// A device opened for the length of one call; everything created from it is
// released before it.
class Context {
public:
    static std::expected<std::unique_ptr<Context>, std::string> open(const char* device_label, LimitsPolicy policy);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::string& adapter_name() const { return adapter_name_; }
    const std::string& backend_kind() const { return backend_kind_; }
    const WGPULimits& limits() const { return limits_; }

    // The first error the interface reported since the context was opened.
    std::optional<std::string> failure() const;

    // Size checks against the device limits, made before anything is created.
    std::expected<void, std::string> check_storage(std::string_view label, std::uint64_t bytes) const;
    std::expected<void, std::string> check_workgroups(std::uint64_t threads) const;

    Buffer buffer(const char* label, std::uint64_t bytes, WGPUBufferUsage usage);
    // A buffer holding `content` from the start (the content is written
    // through the queue before any submission reads it).
    template <class T>
    Buffer buffer_with(const char* label, std::span<const T> content, WGPUBufferUsage usage) {
        Buffer b = buffer(label, content.size_bytes(), usage | WGPUBufferUsage_CopyDst);
        write(b, content.data(), content.size_bytes());
        return b;
    }
    void write(const Buffer& b, const void* data, std::size_t bytes);

    Kernel kernel(const char* module_label, std::string_view wgsl, const char* pipeline_label, const char* entry);
    // Binding k of group 0 covers the whole of buffers[k].
    Handle<WGPUBindGroup> bind_group(const char* label, const Kernel& k, std::initializer_list<const Buffer*> buffers);
    Encoder encoder(const char* label);

    // Submits without waiting.
    std::expected<void, std::string> submit(Encoder& e);
    // Submits, maps every staging buffer in order, waits for the device and
    // returns the bytes of each.
    std::expected<std::vector<std::vector<std::byte>>, std::string> read_back(Encoder& e,
                                                                             std::initializer_list<const Buffer*> staging);

    // Workgroups of 64 invocations covering `threads`.
    static std::uint32_t groups_for(std::uint64_t threads) { return static_cast<std::uint32_t>((threads + 63) / 64); }

private:
    Context() = default;
    struct ErrorSink {
        std::mutex lock;
        std::optional<std::string> first;
    };

    // One map completion: the channel on which its result arrives.
    struct MapSlot {
        bool arrived = false;
        bool ok = false;
    };

    const Api* api_ = nullptr;
    std::deque<std::vector<MapSlot>> map_slots_;
    std::unique_ptr<ErrorSink> errors_ = std::make_unique<ErrorSink>();
    // Declared in release order's reverse: the device goes before the adapter
    // and the instance.
    Handle<WGPUInstance> instance_;
    Handle<WGPUAdapter> adapter_;
    Handle<WGPUDevice> device_;
    Handle<WGPUQueue> queue_;
    std::string adapter_name_;
    std::string backend_kind_;
    WGPULimits limits_{};
};

// Little-endian words out of read-back bytes.
template <class T>
std::vector<T> as_words(const std::vector<std::byte>& bytes);

}  // namespace vn::gpu
