// Population annealing, Metropolis block: one replica per invocation, M sweeps
// at one beta, tracking the lowest state met in the block.  The generator
// state goes back to `seeds` so the replica slot's stream continues.

struct Params {
    n: u32,
    population_size: u32,
    mcmc_sweeps_per_step: u32,
    beta: f32,
    _pad0: u32,
    _pad1: u32,
}

@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(5) var<storage, read_write> seeds: array<u32>;
@group(0) @binding(8) var<storage, read_write> out_energy: array<f32>;
@group(0) @binding(9) var<storage, read_write> block_best_energy: array<f32>;
@group(0) @binding(10) var<storage, read_write> block_best_bits: array<u32>;

fn keep_block_best(base: u32, n: u32) {
    for (var i = 0u; i < n; i++) {
        block_best_bits[base + i] = bits[base + i];
    }
}

@compute @workgroup_size(64)
fn pa_mcmc_main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let r = gid.x;
    if (r >= params.population_size) {
        return;
    }
    let n = params.n;
    let base = r * n;
    var rng = seeds[r];
    // Fields are rebuilt every block: a gather may have replaced the bits.
    compute_fields(base, n);
    var e = slice_energy(base, n);
    var best = e;
    keep_block_best(base, n);
    for (var s = 0u; s < params.mcmc_sweeps_per_step; s++) {
        for (var k = 0u; k < n; k++) {
            if (site_step(base, n, params.beta, &rng, &e) && e < best) {
                best = e;
                keep_block_best(base, n);
            }
        }
    }
    out_energy[r] = e;
    block_best_energy[r] = best;
    seeds[r] = rng;
}
