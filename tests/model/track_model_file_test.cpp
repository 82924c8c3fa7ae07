#include "model/track_model_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "model/model_container.h"
#include "support/files.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace {

// Vertex data large enough to be written from a mapping, not a multiple of 4 (so fill follows).
Image vertex_bytes() {
    Image data(600 * 1024 + 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return data;
}

Image sample_model(bool vertices_first = true) {
    std::vector<ModelSectionSpec> sections;
    if (vertices_first) sections.emplace_back("SZYX", 7, vertex_bytes());
    sections.emplace_back("NALP", 8, plane_data({{1, 2, 3, 4}}));
    if (!vertices_first) sections.emplace_back("SZYX", 7, vertex_bytes());
    sections.emplace_back("MIRP", 9, words_data({0, 5, 6}));
    return build_model(ModelFileSpec(3, std::move(sections)));
}

// The model at `offset` of a file that has other bytes around it, as an archive member has.
struct Source {
    TempDir dir;
    std::string path;
    int fd = -1;
    Source(const Image& model, size_t offset) : path((dir.path / "source").string()) {
        Image bytes(offset, 0xAB);
        bytes.insert(bytes.end(), model.begin(), model.end());
        bytes.insert(bytes.end(), 50, 0xCD);
        write_file(path, bytes);
        fd = open_for_read(path);
    }
    ~Source() { close_file(fd); }
};

// What a run writes for the image read from `source`, the model taken as it is.
Image written(Source& source, const Image& model, size_t offset, bool whole, std::int32_t* left_size = nullptr) {
    TrackModelImage image = read_track_model(source.fd, source.path, static_cast<std::int64_t>(offset),
                                             static_cast<std::int32_t>(model.size()), whole);
    if (left_size != nullptr) *left_size = image.left_size;
    ModelSections sections;
    read_model_sections(image.block.data(), image.block.size(), sections);
    const std::string out_path = (source.dir.path / "out").string();
    int out = create_for_write(out_path);
    write_track_model(out, sections, image, out_path);
    close_file(out);
    return read_file(out_path);
}

// The same model written from an image read whole.
Image written_whole(Image model) {
    ModelSections sections;
    read_model_sections(model.data(), static_cast<std::int32_t>(model.size()), sections);
    return write_model_sections(sections);
}

}  // namespace

TEST(TrackModelFile, VertexDataComesStraightFromTheSource) {
    struct Case {
        const char* what;
        bool vertices_first;
        bool whole;
        std::int32_t left;
    };
    const Case cases[] = {
        {"vertices first", true, false, 600 * 1024 + 3},
        {"a check reads everything", true, true, 0},
        {"vertices not first: read as usual", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image model = sample_model(c.vertices_first);
        Source source(model, 100);
        std::int32_t left = -1;
        EXPECT_EQ(written(source, model, 100, c.whole, &left), written_whole(model));
        EXPECT_EQ(left, c.left);
    }
}

TEST(TrackModelFile, FailuresNameTheWholeModel) {
    const Image model = sample_model();
    const auto size = static_cast<std::int32_t>(model.size());

    // The source cut short before its vertex data is copied: the read of the model fails.
    {
        Source source(model, 0);
        TrackModelImage image = read_track_model(source.fd, source.path, 0, size, false);
        ModelSections sections;
        read_model_sections(image.block.data(), image.block.size(), sections);
        ASSERT_EQ(::truncate(source.path.c_str(), 1000), 0);
        const std::string out_path = (source.dir.path / "out").string();
        int out = create_for_write(out_path);
        EXPECT_FATAL(write_track_model(out, sections, image, out_path),
                     "Error reading " + std::to_string(size) + " bytes from file " + source.path + "\n");
        close_file(out);
    }
    // A destination that takes no bytes: the write of the whole model fails.
    {
        Source source(model, 0);
        TrackModelImage image = read_track_model(source.fd, source.path, 0, size, false);
        ModelSections sections;
        read_model_sections(image.block.data(), image.block.size(), sections);
        const std::string size_text = std::to_string(written_model_size(sections));
        EXPECT_FATAL(write_track_model(source.fd, sections, image, source.path),
                     "Error writing " + size_text + " bytes to file " + source.path + "\n");
    }
    // A source shorter than the model: refused as one read of it all.
    {
        Source source(model, 0);
        EXPECT_FATAL(read_track_model(source.fd, source.path, 100, size, false),
                     "Error reading " + std::to_string(size) + " bytes from file " + source.path + "\n");
    }
}
