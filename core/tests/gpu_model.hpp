// A host-side model of the annealing kernels at an inverse temperature so large
// that no uphill move is ever taken.  With small integer coefficients every
// single-precision sum is exact, so the model must match the device bit for bit.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gpu.hpp"

namespace vn::test {

// The GPU drivers keep allocations for the life of the process and are
// unloaded with their instance, which leaves LeakSanitizer reports without a
// module to name.  Keeping the driver libraries loaded lets the suppressions
// below name them.
inline void pin_driver_libraries() {
    namespace fs = std::filesystem;
    std::vector<std::string> libs = {"libvulkan.so.1", "libEGL.so.1", "libEGL_mesa.so.0", "libGLX_mesa.so.0"};
    for (const char* dir : {"/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(dir, ec)) {
            std::ifstream in(f.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const auto key = text.find("\"library_path\"");
            if (key == std::string::npos) continue;
            const auto a = text.find('"', text.find(':', key)) + 1, b = text.find('"', a);
            libs.push_back(text.substr(a, b - a));
        }
    }
    for (const auto& lib : libs) dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

inline const char* driver_leak_suppressions() {
    return "leak:libwgpu_native\nleak:libvulkan\nleak:libvulkan_lvp\nleak:libLLVM\nleak:libgallium\n"
           "leak:libdrm\nleak:libexpat\nleak:libX11\nleak:libxcb\nleak:libvulkan_\nleak:libEGL\nleak:libGLX\nleak:_dri.so\n";
}

struct Replica {
    std::vector<std::uint32_t> x;
    std::vector<float> h;
    float e = 0.0f;
    std::uint32_t rng = 0;
};

struct KernelModel {
    const gpu::DeviceProblem& p;
    std::uint32_t n;

    void fields(Replica& r) const {
        r.h.assign(n, 0.0f);
        for (std::uint32_t i = 0; i < n; ++i) {
            float f = p.diag[i];
            for (std::uint32_t k = p.adj_offsets[i]; k < p.adj_offsets[i + 1]; ++k)
                if (r.x[p.adj_neighbors[k]] == 1) f += p.adj_weights[k];
            r.h[i] = f;
        }
    }
    float energy(const Replica& r) const {
        float e = 0.0f;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (r.x[i] != 1) continue;
            e += p.diag[i];
            for (std::uint32_t k = p.adj_offsets[i]; k < p.adj_offsets[i + 1]; ++k)
                if (p.adj_neighbors[k] > i && r.x[p.adj_neighbors[k]] == 1) e += p.adj_weights[k];
        }
        return e;
    }
    // Downhill-or-level moves only; an uphill proposal still draws its u.
    bool step(Replica& r) const {
        const std::uint32_t i = gpu::xorshift32(r.rng) % n;
        const bool up = r.x[i] == 0;
        const float de = up ? r.h[i] : -r.h[i];
        if (!(de <= 0.0f)) {
            gpu::xorshift32(r.rng);
            return false;
        }
        r.x[i] = up ? 1 : 0;
        r.e += de;
        for (std::uint32_t k = p.adj_offsets[i]; k < p.adj_offsets[i + 1]; ++k)
            r.h[p.adj_neighbors[k]] += up ? p.adj_weights[k] : -p.adj_weights[k];
        return true;
    }
};

}  // namespace vn::test
