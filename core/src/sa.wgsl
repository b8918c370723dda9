// Simulated annealing, one chain per invocation: random start, linear
// schedule in beta, final state and energy out.

struct Params {
    n: u32,
    num_sweeps: u32,
    num_chains: u32,
    beta_start: f32,
    beta_end: f32,
    _pad: u32,
}

@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(5) var<storage, read> seeds: array<u32>;
@group(0) @binding(8) var<storage, read_write> out_energy: array<f32>;

@compute @workgroup_size(64)
fn sa_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let c = gid.x;
    if (c >= params.num_chains) {
        return;
    }
    let n = params.n;
    let base = c * n;
    var rng = seeds[c];
    for (var i = 0u; i < n; i++) {
        bits[base + i] = rand_u32(&rng) >> 31u;
    }
    compute_fields(base, n);
    var e = slice_energy(base, n);
    let steps = f32(max(params.num_sweeps, 1u));
    for (var s = 0u; s < params.num_sweeps; s++) {
        let t = f32(s) / steps;
        let beta = params.beta_start + t * (params.beta_end - params.beta_start);
        for (var k = 0u; k < n; k++) {
            site_step(base, n, beta, &rng, &e);
        }
    }
    out_energy[c] = e;
}
