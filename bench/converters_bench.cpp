// Each converter over generated inputs at several sizes, in bytes per second of its input.
//
// The in-place converters run again over the image they turned in the previous iteration: the
// result is a track file of the same shape and size, so every iteration does the same work. The
// track model's converter rewrites plane numbers in its input, so its input is laid again before
// every iteration, outside the timed part.

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "bench_inputs.h"
#include "layout/layout_reverse.h"
#include "model/model_container.h"
#include "model/model_scratch.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "settings/settings_rewriter.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "run/stream_output.h"
#include "sidefiles/racing_line.h"
#include "support/chunk_writer.h"
#include "support/image_block.h"
#include "support/track_params.h"

using namespace trackrev;

namespace {

using InPlace = std::function<void(std::uint8_t*, std::int32_t)>;

// Fatal messages end a benchmark with the message instead of ending the program.
template <typename Body>
void guarded(benchmark::State& state, Body body) {
    try {
        body();
    } catch (const FatalError& error) {
        state.SkipWithError(error.message.c_str());
    }
}

void run_in_place(benchmark::State& state, std::vector<const Image*> inputs, InPlace convert) {
    std::vector<Image> images;
    std::int64_t bytes = 0;
    for (const Image* input : inputs) {
        images.push_back(*input);
        bytes += static_cast<std::int64_t>(input->size());
    }
    guarded(state, [&] {
        for (auto _ : state) {
            for (Image& image : images) convert(image.data(), static_cast<std::int32_t>(image.size()));
            benchmark::ClobberMemory();
        }
    });
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

int scale_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// What a fall-back does with a layout: the new image made in memory. The two images take turns.
void BM_reverse_layout(benchmark::State& state) {
    Image image = track_file(scale_of(state), "oval.trk");
    Image out(image.size());
    guarded(state, [&] {
        for (auto _ : state) {
            stream_into_memory(stream_reversed_layout, image.data(), static_cast<std::int32_t>(image.size()),
                               out.data());
            std::swap(image, out);
            benchmark::ClobberMemory();
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
    state.counters["MB"] = static_cast<double>(image.size()) / 1e6;
}

// What a run does with a loose layout: the source read, the new image handed on in pieces of the
// run's size (here to nowhere; the writes are the system's cost, measured by compare_copy.sh).
void BM_stream_reversed_layout(benchmark::State& state) {
    const Image& input = track_file(scale_of(state), "oval.trk");
    static std::uint8_t buffer[256 * 1024];
    auto drop = [](void*, const std::uint8_t*, std::size_t) { return true; };
    // As in a run, the source is not in the processor's caches when the reversal starts, at any
    // scale (a layout of scale 1 would otherwise be read from cache, one of scale 10 from memory).
    std::vector<std::uint8_t> evict(std::size_t{128} << 20, 1);
    guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < evict.size(); i += 64) sum += evict[i];
            benchmark::DoNotOptimize(sum);
            state.ResumeTiming();
            ChunkWriter writer(buffer, sizeof buffer, drop, nullptr);
            stream_reversed_layout(input.data(), static_cast<std::int32_t>(input.size()), writer);
            writer.finish();
            benchmark::ClobberMemory();
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
    state.counters["MB"] = static_cast<double>(input.size()) / 1e6;
}

void run_object_models(benchmark::State& state, ModelKind kind) {
    std::vector<const Image*> objects = track_files_ending(scale_of(state), ".3do", kind);
    const Image& own = track_file(scale_of(state), "oval.3do", kind);
    std::erase(objects, &own);
    const std::int32_t lap = track_params(scale_of(state), kind).track_length;
    // One scratch for every model, as a run keeps one.
    ModelScratch scratch;
    run_in_place(state, objects,
                 [&](std::uint8_t* image, std::int32_t size) { convert_model_in_place(image, size, lap, scratch); });
}

void BM_convert_model_in_place(benchmark::State& state) { run_object_models(state, ModelKind::classic); }
// The object models of the mixed kind: stored in no order, every legal form of list mixed in.
void BM_convert_mixed_model_in_place(benchmark::State& state) { run_object_models(state, ModelKind::mixed); }

void BM_reverse_racing_line(benchmark::State& state) {
    run_in_place(state, track_files_ending(scale_of(state), ".lp"), reverse_racing_line);
}

void BM_reverse_cameras(benchmark::State& state) {
    const double lap = track_params(scale_of(state)).track_length_metres;
    run_in_place(state, track_files_ending(scale_of(state), ".cam"),
                 [lap](std::uint8_t* image, std::int32_t size) { reverse_cameras(image, size, lap); });
}

void BM_flip_page_bitmap(benchmark::State& state) {
    run_in_place(state, {&track_file(scale_of(state), "page0.pbf")}, flip_page_bitmap);
}

// What a run does with the track model: reversed in its image, a block as the run reads it into,
// then written out run by run (here into one block, kept from iteration to iteration as a file's
// pages would be). A run never joins the runs into a new image in fresh memory, which
// convert_track_model does.
void run_reverse_track_model(benchmark::State& state, const Image& input, std::int32_t lap) {
    ImageBlock image = alloc_block_or_fail(static_cast<std::int64_t>(input.size()));
    Image written(2 * input.size() + 4096);
    ModelScratch scratch;
    guarded(state, [&] {
        for (auto _ : state) {
            state.PauseTiming();
            std::memcpy(image.data(), input.data(), input.size());
            state.ResumeTiming();
            ModelSections model;
            reverse_track_model(image.data(), image.size(), lap, model, scratch);
            std::uint8_t* at = written.data();
            emit_model_sections(model, [&](const std::uint8_t* data, std::int64_t size) {
                std::memcpy(at, data, static_cast<size_t>(size));
                at += size;
            });
            benchmark::DoNotOptimize(at);
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
    state.counters["MB"] = static_cast<double>(input.size()) / 1e6;
}

void run_track_model(benchmark::State& state, const Image& input, std::int32_t lap) {
    run_reverse_track_model(state, input, lap);
    // Models of different make-up compare by primitive as well as by byte: the shared sub-trees'
    // primitives are a fifth the size of the plain model's.
    Image counted = input;
    ModelSections model;
    read_model_sections(counted.data(), static_cast<std::int32_t>(counted.size()), model);
    std::int64_t primitives = 0;
    walk_primitives([&](std::int32_t, ModelSections&, const PrimitiveType&) { ++primitives; }, model);
    state.counters["primitives"] = static_cast<double>(primitives);
    state.counters["primitive_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(model.prim_size), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns_per_primitive"] = benchmark::Counter(
        static_cast<double>(primitives), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_convert_track_model(benchmark::State& state) {
    run_track_model(state, track_file(scale_of(state), "oval.3do"), track_params(scale_of(state)).track_length);
}

// The dense kind: nearly all primitives, shared sub-trees under every section, rows of linked
// cells, ten times the planes of the plain model's.
void BM_convert_dense_track_model(benchmark::State& state) {
    run_track_model(state, dense_track_model(scale_of(state)),
                    track_params(scale_of(state), ModelKind::dense).track_length);
}

// The mixed kind: the dense one with every legal form mixed in (-1 and -2 children, distance lists
// of every kind, bytes no walk reaches, many "DNAH" entries).
void BM_convert_mixed_track_model(benchmark::State& state) {
    run_track_model(state, mixed_track_model(scale_of(state)),
                    track_params(scale_of(state), ModelKind::mixed).track_length);
}

void BM_reverse_track_model(benchmark::State& state) {
    run_reverse_track_model(state, track_file(scale_of(state), "oval.3do"), track_params(scale_of(state)).track_length);
}
void BM_reverse_dense_track_model(benchmark::State& state) {
    run_reverse_track_model(state, dense_track_model(scale_of(state)),
                            track_params(scale_of(state), ModelKind::dense).track_length);
}
void BM_reverse_mixed_track_model(benchmark::State& state) {
    run_reverse_track_model(state, mixed_track_model(scale_of(state)),
                            track_params(scale_of(state), ModelKind::mixed).track_length);
}

// The scale-1 track model with range(0) extra primitives in shared sub-trees, shared nearby
// (range(1) 0) or scattered over the whole model (1: every step of the walk a cache miss).
void BM_convert_shared_track_model(benchmark::State& state) {
    run_track_model(state, shared_track_model(1, static_cast<std::int32_t>(state.range(0)), state.range(1) != 0),
                    track_params(1).track_length);
}

void run_settings(benchmark::State& state, const Image& input, const TrackParams& params) {
    guarded(state, [&] {
        for (auto _ : state) {
            SettingsStats stats;
            Image out = rewrite_settings(input.data(), static_cast<std::int32_t>(input.size()), params, stats);
            benchmark::DoNotOptimize(out.data());
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
    state.counters["MB"] = static_cast<double>(input.size()) / 1e6;
}

void BM_rewrite_settings(benchmark::State& state) {
    run_settings(state, track_file(scale_of(state), "track.ini"), track_params(scale_of(state)));
}

void BM_rewrite_checkpoints(benchmark::State& state) {
    run_settings(state, checkpoint_settings(static_cast<std::int32_t>(state.range(0))), track_params(1));
}

// Scales 1 (about 10 MB of track), 3 and 10 (about 100 MB).
void scales(benchmark::internal::Benchmark* b) {
    b->ArgName("scale")->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_reverse_layout)->Apply(scales);
BENCHMARK(BM_stream_reversed_layout)->Apply(scales);
BENCHMARK(BM_convert_model_in_place)->Apply(scales);
BENCHMARK(BM_convert_track_model)->Apply(scales);
BENCHMARK(BM_reverse_track_model)->Apply(scales);
BENCHMARK(BM_convert_dense_track_model)->Apply(scales);
BENCHMARK(BM_reverse_dense_track_model)->Apply(scales);
BENCHMARK(BM_convert_mixed_track_model)->Apply(scales);
BENCHMARK(BM_reverse_mixed_track_model)->Apply(scales);
BENCHMARK(BM_convert_mixed_model_in_place)->Apply(scales);
BENCHMARK(BM_convert_shared_track_model)
    ->ArgNames({"primitives", "scattered"})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reverse_racing_line)->Apply(scales);
BENCHMARK(BM_reverse_cameras)->Apply(scales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_flip_page_bitmap)->Apply(scales);
BENCHMARK(BM_rewrite_settings)->Apply(scales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rewrite_checkpoints)->ArgName("lines")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
