/*
 * Loads the wgpu-native entry points at run time through dlopen and dlsym into one Api table, then
 * builds a Context on it. open asks for an instance, adapter and device through callbacks that are
 * pumped on the calling thread. Buffers, kernels, bind groups and encoders are then made from that
 * context, and submit and read_back move the recorded work to the queue and bring staging bytes
 * back. Errors the device reports on its own go into an ErrorSink that keeps only the first one,
 * and failure() checks it before steps that would use an invalid object.
 */
#include "gpu_device.hpp"

#include <dlfcn.h>
#include <wgpu.h>

#include <cstring>

namespace vn::gpu {

// ---- the entry points, loaded at run time -----------------------------------

#define VN_WGPU_ENTRY_POINTS(X)                                                                                  \
    X(CreateInstance) X(InstanceRequestAdapter) X(InstanceProcessEvents) X(InstanceRelease) X(AdapterRequestDevice) \
    X(AdapterGetInfo) X(AdapterInfoFreeMembers) X(AdapterGetLimits) X(AdapterRelease) X(DeviceGetLimits)           \
    X(DeviceGetQueue) X(DeviceCreateBuffer) X(DeviceCreateShaderModule) X(DeviceCreateComputePipeline)            \
    X(DeviceCreateBindGroup) X(DeviceCreateCommandEncoder) X(DeviceRelease) X(DevicePoll) X(QueueSubmit)          \
    X(QueueWriteBuffer) X(QueueRelease) X(BufferGetConstMappedRange) X(BufferMapAsync) X(BufferUnmap)             \
    X(BufferRelease) X(ShaderModuleRelease) X(ComputePipelineGetBindGroupLayout) X(ComputePipelineRelease)        \
    X(BindGroupLayoutRelease) X(BindGroupRelease) X(CommandEncoderBeginComputePass)                               \
    X(CommandEncoderCopyBufferToBuffer) X(CommandEncoderFinish) X(CommandEncoderRelease)                          \
    X(ComputePassEncoderSetPipeline) X(ComputePassEncoderSetBindGroup) X(ComputePassEncoderDispatchWorkgroups)    \
    X(ComputePassEncoderEnd) X(ComputePassEncoderRelease) X(CommandBufferRelease)

// One function pointer for each name in the list, typed from the header's declaration of that
// function; each stays null until resolve fills it.
struct Api {
#define VN_MEMBER(name) decltype(&::wgpu##name) name = nullptr;
    VN_WGPU_ENTRY_POINTS(VN_MEMBER)
#undef VN_MEMBER
};

namespace {

#if defined(__APPLE__)
// The file name is only a leaf: load_api puts a directory in front of it, or leaves it bare for
// the dynamic linker's search path.
constexpr const char* kLibraryFile = "libwgpu_native-release.dylib";
#else
constexpr const char* kLibraryFile = "libwgpu_native-release.so";
#endif

// Guards host_library_dir and loaded, so set_library_dir and load_api can be called from different
// threads.
std::mutex loader_lock;
std::string host_library_dir;
// Null until a load succeeds, so every call retries until then; after that it points at resolve's
// static table and is returned as is.
const Api* loaded = nullptr;

// Fills the single static table; it runs only under loader_lock, so the table is never written by
// two threads at once. The first missing symbol ends the fill with that symbol's name, and loaded
// stays null.
std::expected<const Api*, std::string> resolve(void* lib) {
    static Api api;
#define VN_RESOLVE(name)                                                                         \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, "wgpu" #name));                   \
    if (!api.name) return std::unexpected(std::string("the wgpu-native library lacks wgpu" #name));
    VN_WGPU_ENTRY_POINTS(VN_RESOLVE)
#undef VN_RESOLVE
    return &api;
}

// The view does not own the characters, so the string must outlive the interface call that reads
// it.
WGPUStringView sv(std::string_view s) { return {s.data(), s.size()}; }
// A null pointer gives an empty string, and a WGPU_STRLEN length means the text ends at its NUL
// byte.
std::string str(WGPUStringView s) {
    if (!s.data) return {};
    return s.length == WGPU_STRLEN ? std::string(s.data) : std::string(s.data, s.length);
}

// Both GL kinds map to one name, and any type not listed maps to "Empty".
const char* backend_name(WGPUBackendType t) {
    switch (t) {
        case WGPUBackendType_Vulkan: return "Vulkan";
        case WGPUBackendType_Metal: return "Metal";
        case WGPUBackendType_D3D12: return "Dx12";
        case WGPUBackendType_OpenGL:
        case WGPUBackendType_OpenGLES: return "Gl";
        case WGPUBackendType_WebGPU: return "BrowserWebGpu";
        default: return "Empty";
    }
}

}  // namespace

// Has an effect only before the first successful load, because load_api returns the cached table
// after that.
void set_library_dir(std::string dir) {
    std::lock_guard g(loader_lock);
    host_library_dir = std::move(dir);
}

// Tries the host directory first, then the build-time directory if one is defined, then the bare
// file name. why keeps only the message of the last failed attempt.
std::expected<const Api*, std::string> load_api() {
    std::lock_guard g(loader_lock);
    if (loaded) return loaded;
    std::vector<std::string> candidates;
    if (!host_library_dir.empty()) candidates.push_back(host_library_dir + "/" + kLibraryFile);
#ifdef VN_WGPU_LIBRARY_DIR
    candidates.push_back(std::string(VN_WGPU_LIBRARY_DIR) + "/" + kLibraryFile);
#endif
    candidates.push_back(kLibraryFile);
    std::string why;
    for (const auto& path : candidates) {
        // Never closed: the entry points stay valid for the life of the process.
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            // dlerror can return null, and then the path itself is reported.
            why = e ? e : path;
            continue;
        }
        auto api = resolve(lib);
        // A library that opens but lacks a symbol ends the search; later candidates are not tried.
        if (!api) return std::unexpected(api.error());
        loaded = *api;
        return loaded;
    }
    return std::unexpected("the wgpu-native library could not be loaded (install the 'wgpu' package): " + why);
}

template <class T>
std::vector<T> as_words(const std::vector<std::byte>& bytes) {
    // Bytes that do not fill a whole word are dropped: 10 bytes give two 4-byte words.
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}
// Only these two element types are instantiated, so as_words with any other type will not link.
template std::vector<std::uint32_t> as_words(const std::vector<std::byte>&);
template std::vector<float> as_words(const std::vector<std::byte>&);

// ---- opening a context -------------------------------------------------------

namespace {

// Written by the adapter callback and read by open after wait_for returns.
struct AdapterAnswer {
    bool done = false;
    WGPUAdapter adapter = nullptr;
};
struct DeviceAnswer {
    bool done = false;
    WGPUDevice device = nullptr;
    std::string message;
};

// Drives an asynchronous request to completion on the calling thread.
template <class Answer>
void wait_for(const Api* api, WGPUInstance instance, const Answer& a) {
    // Stops after 100000 pumps even if no answer came; done then stays false and the null handle
    // becomes the failure message.
    for (int k = 0; k < 100000 && !a.done; ++k) api->InstanceProcessEvents(instance);
}

}  // namespace

// Steps run in the order instance, adapter, device, queue. An early return destroys ctx, which
// releases whatever was already made, in reverse order of the members.
std::expected<std::unique_ptr<Context>, std::string> Context::open(const char* device_label, LimitsPolicy policy) {
    auto api = load_api();
    if (!api) return std::unexpected(api.error());
    std::unique_ptr<Context> ctx(new Context());
    const Api* a = ctx->api_ = *api;

    WGPUInstanceExtras extras{};
    extras.chain.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras);
    // Every backend is allowed; the high-performance preference below is what picks the adapter.
    extras.backends = WGPUInstanceBackend_Vulkan | WGPUInstanceBackend_Metal | WGPUInstanceBackend_DX12 |
                      WGPUInstanceBackend_GL | WGPUInstanceBackend_BrowserWebGPU;
    extras.flags = WGPUInstanceFlag_Empty;
    WGPUInstanceDescriptor idesc{};
    idesc.nextInChain = &extras.chain;
    ctx->instance_ = {a->CreateInstance(&idesc), a->InstanceRelease};
    // A null instance gives the same message as a missing adapter.
    if (!ctx->instance_) return std::unexpected(std::string("no compatible GPU adapter found"));

    WGPURequestAdapterOptions opts{};
    opts.featureLevel = WGPUFeatureLevel_Core;
    opts.powerPreference = WGPUPowerPreference_HighPerformance;
    opts.forceFallbackAdapter = false;
    AdapterAnswer got_adapter;
    WGPURequestAdapterCallbackInfo acb{};
    acb.mode = WGPUCallbackMode_AllowProcessEvents;
    acb.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* u1, void*) {
        auto* ans = static_cast<AdapterAnswer*>(u1);
        // Any status other than success leaves the adapter null, whatever handle came with it.
        ans->adapter = status == WGPURequestAdapterStatus_Success ? adapter : nullptr;
        ans->done = true;
    };
    acb.userdata1 = &got_adapter;
    a->InstanceRequestAdapter(ctx->instance_.get(), &opts, acb);
    wait_for(a, ctx->instance_.get(), got_adapter);
    if (!got_adapter.adapter) return std::unexpected(std::string("no compatible GPU adapter found"));
    ctx->adapter_ = {got_adapter.adapter, a->AdapterRelease};

    WGPULimits adapter_limits{};
    // Under the Adapter policy, the adapter's own limits become the device's required limits.
    // WebGpuDefault passes null, so the device gets the default limits.
    const bool own_limits = policy == LimitsPolicy::Adapter;
    if (own_limits && a->AdapterGetLimits(ctx->adapter_.get(), &adapter_limits) != WGPUStatus_Success)
        return std::unexpected(std::string("device request failed: the adapter did not report its limits"));

    WGPUDeviceDescriptor ddesc{};
    ddesc.label = sv(device_label);
    ddesc.requiredLimits = own_limits ? &adapter_limits : nullptr;
    // The mutex pairs with the one in failure(). Only the first message is stored, so later errors
    // never replace the one that explains the failure.
    ddesc.uncapturedErrorCallbackInfo.callback = [](WGPUDevice const*, WGPUErrorType, WGPUStringView message,
                                                    void* u1, void*) {
        auto* sink = static_cast<ErrorSink*>(u1);
        std::lock_guard g(sink->lock);
        if (!sink->first) sink->first = "GPU interface error: " + str(message);
    };
    // errors_ is allocated on the heap, so the pointer the device keeps does not move for the life
    // of the context.
    ddesc.uncapturedErrorCallbackInfo.userdata1 = ctx->errors_.get();
    DeviceAnswer got_device;
    WGPURequestDeviceCallbackInfo dcb{};
    dcb.mode = WGPUCallbackMode_AllowProcessEvents;
    dcb.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* u1, void*) {
        auto* ans = static_cast<DeviceAnswer*>(u1);
        if (status == WGPURequestDeviceStatus_Success) ans->device = device;
        else ans->message = str(message);
        ans->done = true;
    };
    dcb.userdata1 = &got_device;
    a->AdapterRequestDevice(ctx->adapter_.get(), &ddesc, dcb);
    wait_for(a, ctx->instance_.get(), got_device);
    // An empty message also covers a wait that ran out without any answer.
    if (!got_device.device)
        return std::unexpected("device request failed: " +
                               (got_device.message.empty() ? std::string("no answer") : got_device.message));
    ctx->device_ = {got_device.device, a->DeviceRelease};
    ctx->queue_ = {a->DeviceGetQueue(ctx->device_.get()), a->QueueRelease};

    WGPUAdapterInfo info{};
    // The adapter info is optional: if it is not reported, the name and kind stay empty. Its
    // members are freed only after the strings have been copied out.
    if (a->AdapterGetInfo(ctx->adapter_.get(), &info) == WGPUStatus_Success) {
        ctx->adapter_name_ = str(info.device);
        ctx->backend_kind_ = backend_name(info.backendType);
        a->AdapterInfoFreeMembers(info);
    }
    // check_storage and check_workgroups compare sizes against these device limits, so they
    // reflect the chosen policy.
    if (a->DeviceGetLimits(ctx->device_.get(), &ctx->limits_) != WGPUStatus_Success)
        return std::unexpected(std::string("device request failed: the device did not report its limits"));
    return ctx;
}

Context::~Context() = default;

std::optional<std::string> Context::failure() const {
    std::lock_guard g(errors_->lock);
    return errors_->first;
}

// ---- limits -------------------------------------------------------------------

std::expected<void, std::string> Context::check_storage(std::string_view label, std::uint64_t bytes) const {
    // The binding must fit both limits, so the smaller one is the cap. With a binding limit of 128
    // MiB and a buffer limit of 256 MiB, 200 MiB fails.
    const std::uint64_t cap = std::min(limits_.maxStorageBufferBindingSize, limits_.maxBufferSize);
    if (bytes <= cap) return {};
    return std::unexpected("problem exceeds the device limits: buffer '" + std::string(label) + "' needs " +
                           std::to_string(bytes) + " bytes, the device allows " + std::to_string(cap));
}

std::expected<void, std::string> Context::check_workgroups(std::uint64_t threads) const {
    // Rounds up to whole groups of 64 (130 threads give 3 groups) and compares with the
    // per-dimension limit, because dispatches use only the x dimension.
    const std::uint64_t groups = (threads + 63) / 64;
    if (groups <= limits_.maxComputeWorkgroupsPerDimension) return {};
    return std::unexpected("problem exceeds the device limits: " + std::to_string(groups) +
                           " workgroups, the device allows " + std::to_string(limits_.maxComputeWorkgroupsPerDimension));
}

// ---- objects --------------------------------------------------------------------

Buffer Context::buffer(const char* label, std::uint64_t bytes, WGPUBufferUsage usage) {
    // A failed creation is not checked here; it shows up through the error sink. The recorded size
    // is used later for binding and mapping.
    WGPUBufferDescriptor d{};
    d.label = sv(label);
    d.usage = usage;
    d.size = bytes;
    return {Handle<WGPUBuffer>(api_->DeviceCreateBuffer(device_.get(), &d), api_->BufferRelease), bytes};
}

void Context::write(const Buffer& b, const void* data, std::size_t bytes) {
    // A write of zero bytes is skipped.
    if (bytes) api_->QueueWriteBuffer(queue_.get(), b.handle.get(), 0, data, bytes);
}

Kernel Context::kernel(const char* module_label, std::string_view wgsl, const char* pipeline_label,
                       const char* entry) {
    WGPUShaderSourceWGSL src{};
    src.chain.sType = WGPUSType_ShaderSourceWGSL;
    src.code = sv(wgsl);
    WGPUShaderModuleDescriptor md{};
    md.nextInChain = &src.chain;
    md.label = sv(module_label);
    Kernel k;
    k.module = {api_->DeviceCreateShaderModule(device_.get(), &md), api_->ShaderModuleRelease};
    // A module that failed to compile stops here, before a pipeline is made from it, so k.pipeline
    // stays empty.
    if (failure()) return k;
    WGPUComputePipelineDescriptor pd{};
    pd.label = sv(pipeline_label);
    pd.layout = nullptr;  // derived from the shader
    pd.compute.module = k.module.get();
    pd.compute.entryPoint = sv(entry);
    k.pipeline = {api_->DeviceCreateComputePipeline(device_.get(), &pd), api_->ComputePipelineRelease};
    return k;
}

Handle<WGPUBindGroup> Context::bind_group(const char* label, const Kernel& k,
                                          std::initializer_list<const Buffer*> buffers) {
    // Uses group 0 of the layout the pipeline derived from its shader. Binding numbers follow the
    // order of the list, counting from zero.
    Handle<WGPUBindGroupLayout> layout(api_->ComputePipelineGetBindGroupLayout(k.pipeline.get(), 0),
                                       api_->BindGroupLayoutRelease);
    std::vector<WGPUBindGroupEntry> entries;
    std::uint32_t binding = 0;
    for (const Buffer* b : buffers) {
        WGPUBindGroupEntry e{};
        e.binding = binding++;
        e.buffer = b->handle.get();
        e.offset = 0;
        // Every binding starts at offset 0 and spans the whole buffer.
        e.size = b->size;
        entries.push_back(e);
    }
    WGPUBindGroupDescriptor d{};
    d.label = sv(label);
    d.layout = layout.get();
    d.entryCount = entries.size();
    d.entries = entries.data();
    return {api_->DeviceCreateBindGroup(device_.get(), &d), api_->BindGroupRelease};
}

Encoder Context::encoder(const char* label) {
    WGPUCommandEncoderDescriptor d{};
    d.label = sv(label);
    Encoder e;
    e.api_ = api_;
    // The encoder keeps the api pointer so that dispatch and copy can call the interface without
    // the context.
    e.enc_ = {api_->DeviceCreateCommandEncoder(device_.get(), &d), api_->CommandEncoderRelease};
    return e;
}

void Encoder::dispatch(const char* pass_label, const Kernel& k, WGPUBindGroup group, std::uint32_t workgroups) {
    WGPUComputePassDescriptor d{};
    d.label = sv(pass_label);
    // The pass is begun, filled and ended inside this call, and its handle is released when the
    // scope ends, after End.
    Handle<WGPUComputePassEncoder> pass(api_->CommandEncoderBeginComputePass(enc_.get(), &d),
                                        api_->ComputePassEncoderRelease);
    api_->ComputePassEncoderSetPipeline(pass.get(), k.pipeline.get());
    // Group 0 is set with no dynamic offsets.
    api_->ComputePassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
    api_->ComputePassEncoderDispatchWorkgroups(pass.get(), workgroups, 1, 1);
    api_->ComputePassEncoderEnd(pass.get());
}

void Encoder::copy(const Buffer& from, const Buffer& to, std::uint64_t bytes) {
    // Both sides start at offset 0; the caller keeps bytes within both sizes.
    api_->CommandEncoderCopyBufferToBuffer(enc_.get(), from.handle.get(), 0, to.handle.get(), 0, bytes);
}

// ---- submission and readback ------------------------------------------------------

std::expected<void, std::string> Context::submit(Encoder& e) {
    // An encoder that recorded an invalid command must not reach the queue.
    if (auto f = failure()) return std::unexpected(*f);
    WGPUCommandBufferDescriptor d{};
    // Finishing an encoder that holds an invalid command reports an error, checked next before
    // anything is submitted.
    Handle<WGPUCommandBuffer> commands(api_->CommandEncoderFinish(e.enc_.get(), &d), api_->CommandBufferRelease);
    if (auto f = failure()) return std::unexpected(*f);
    WGPUCommandBuffer list[] = {commands.get()};
    api_->QueueSubmit(queue_.get(), 1, list);
    // Errors from the submission itself are checked last.
    if (auto f = failure()) return std::unexpected(*f);
    return {};
}

std::expected<std::vector<std::vector<std::byte>>, std::string> Context::read_back(
    Encoder& e, std::initializer_list<const Buffer*> staging) {
    // read_back first submits the encoder through submit, so it makes the same three failure
    // checks.
    if (auto s = submit(e); !s) return std::unexpected(s.error());
    // The slots live as long as the context: a completion that comes late (on
    // release of a buffer) still finds its channel.
    auto& slots = map_slots_.emplace_back(staging.size());
    std::size_t k = 0;
    for (const Buffer* b : staging) {
        WGPUBufferMapCallbackInfo cb{};
        cb.mode = WGPUCallbackMode_AllowProcessEvents;
        cb.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* u1, void*) {
            auto* slot = static_cast<MapSlot*>(u1);
            slot->ok = status == WGPUMapAsyncStatus_Success;
            slot->arrived = true;
        };
        cb.userdata1 = &slots[k++];
        // Each staging buffer is mapped whole, from offset 0, and its slot is matched by position
        // in the list.
        api_->BufferMapAsync(b->handle.get(), WGPUMapMode_Read, 0, b->size, cb);
    }
    // The poll waits for the submitted work to finish, and processing events then delivers the map
    // callbacks, which were registered to run on event processing.
    api_->DevicePoll(device_.get(), true, nullptr);
    api_->InstanceProcessEvents(instance_.get());
    if (auto f = failure()) return std::unexpected(*f);

    std::vector<std::vector<std::byte>> out;
    k = 0;
    for (const Buffer* b : staging) {
        const MapSlot& slot = slots[k++];
        // A slot the callback never reached gives this message.
        if (!slot.arrived) return std::unexpected(std::string("receiving on a closed channel"));
        if (!slot.ok) return std::unexpected(std::string("Error occurred when trying to async map a buffer"));
        const auto* p = static_cast<const std::byte*>(api_->BufferGetConstMappedRange(b->handle.get(), 0, b->size));
        if (!p) return std::unexpected(std::string("Error occurred when trying to async map a buffer"));
        // The bytes are copied out before unmapping, because the mapped range is not valid after
        // the unmap.
        out.emplace_back(p, p + b->size);
        api_->BufferUnmap(b->handle.get());
    }
    return out;
}

}  // namespace vn::gpu
