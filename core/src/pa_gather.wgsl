// Population annealing, resampling: replica r takes the bits of its parent.

struct GatherParams {
    n: u32,
    population_size: u32,
}

@group(0) @binding(0) var<uniform> params: GatherParams;
@group(0) @binding(1) var<storage, read> indices: array<u32>;
@group(0) @binding(2) var<storage, read> bits_in: array<u32>;
@group(0) @binding(3) var<storage, read_write> bits_out: array<u32>;

@compute @workgroup_size(64)
fn pa_gather_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let r = gid.x;
    if (r >= params.population_size) {
        return;
    }
    let n = params.n;
    let parent = indices[r] * n;
    let child = r * n;
    for (var i = 0u; i < n; i++) {
        bits_out[child + i] = bits_in[parent + i];
    }
}
