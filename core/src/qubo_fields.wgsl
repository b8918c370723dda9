// What the annealing kernels share: the problem in compressed rows, each
// thread's slice of bits and local fields (starting at word base = thread * n),
// the xorshift32 generator and the single-site Metropolis step.  Everything is
// single precision.

@group(0) @binding(1) var<storage, read> diag: array<f32>;
@group(0) @binding(2) var<storage, read> adj_offsets: array<u32>;
@group(0) @binding(3) var<storage, read> adj_neighbors: array<u32>;
@group(0) @binding(4) var<storage, read> adj_weights: array<f32>;
@group(0) @binding(6) var<storage, read_write> bits: array<u32>;
@group(0) @binding(7) var<storage, read_write> h: array<f32>;

fn rand_u32(state: ptr<function, u32>) -> u32 {
    var x = *state;
    if (x == 0u) {
        x = 2463534242u;
    }
    x ^= x << 13u;
    x ^= x >> 17u;
    x ^= x << 5u;
    *state = x;
    return x;
}

// May round up to 1.0.
fn rand_f32(state: ptr<function, u32>) -> f32 {
    return f32(rand_u32(state)) / 4294967296.0;
}

fn compute_fields(base: u32, n: u32) {
    for (var i = 0u; i < n; i++) {
        var f = diag[i];
        for (var k = adj_offsets[i]; k < adj_offsets[i + 1u]; k++) {
            if (bits[base + adj_neighbors[k]] == 1u) {
                f += adj_weights[k];
            }
        }
        h[base + i] = f;
    }
}

// Energy without the offset; each pair counted from its smaller endpoint.
fn slice_energy(base: u32, n: u32) -> f32 {
    var e = 0.0;
    for (var i = 0u; i < n; i++) {
        if (bits[base + i] != 1u) {
            continue;
        }
        e += diag[i];
        for (var k = adj_offsets[i]; k < adj_offsets[i + 1u]; k++) {
            let j = adj_neighbors[k];
            if (j > i && bits[base + j] == 1u) {
                e += adj_weights[k];
            }
        }
    }
    return e;
}

// One Metropolis step at a random site; returns whether the flip was taken.
fn site_step(base: u32, n: u32, beta: f32, rng: ptr<function, u32>, e: ptr<function, f32>) -> bool {
    let i = rand_u32(rng) % n;
    let up = bits[base + i] == 0u;
    let de = select(-h[base + i], h[base + i], up);
    // Written so that a NaN difference is refused.
    if (!(de <= 0.0)) {
        let u = rand_f32(rng);
        if (!(u < exp(-beta * de))) {
            return false;
        }
    }
    bits[base + i] = select(0u, 1u, up);
    *e += de;
    let sign = select(-1.0, 1.0, up);
    for (var k = adj_offsets[i]; k < adj_offsets[i + 1u]; k++) {
        let m = base + adj_neighbors[k];
        h[m] += adj_weights[k] * sign;
    }
    return true;
}
