// Runs every reference case of tests/reference, those of the shared conformance folder beside the
// checkout when there is one, and every golden case of tests/golden (generated tracks, same layout):
// a new case needs no code change.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/cli_blocks.h"
#include "cli/cli_harness.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// Cases whose expected output contradicts the file formats' rules as we read them; each is
// argued on the tracker. Listed here so that none is skipped silently.
const std::set<std::string> known_disagreements = {};

std::string first_difference(const std::string& expected, const std::string& actual) {
    size_t n = std::min(expected.size(), actual.size());
    size_t i = 0;
    while (i < n && expected[i] == actual[i]) ++i;
    if (i == n && expected.size() == actual.size()) return "";
    std::ostringstream msg;
    msg << "first difference at offset " << i << " (expected size " << expected.size() << ", actual size "
        << actual.size() << ")";
    return msg.str();
}

// Standard output as blocks, each starting at a blank line. The archive block (if any) comes first
// and in fixed order; the loose-file blocks follow in listing order, so they compare as a multiset.
struct StdoutShape {
    std::string head;                    // everything before the first loose-file block
    std::multiset<std::string> loose;    // each loose-file block
    std::string tail;                    // "\nDone\n" or whatever ends the text
};

StdoutShape shape_of(const std::string& text, const std::string& archive_line) {
    StdoutShape shape;
    std::vector<std::string> blocks = progress_blocks(text);
    size_t first = 0;
    if (!blocks.empty() && blocks[0].rfind(archive_line, 0) == 0) {
        shape.head = blocks[0];
        first = 1;
    }
    size_t last = blocks.size();
    if (last > first && blocks[last - 1] == "\nDone\n") {
        shape.tail = blocks[last - 1];
        --last;
    }
    for (size_t i = first; i < last; ++i) shape.loose.insert(blocks[i]);
    return shape;
}

class ConformanceCase : public ::testing::TestWithParam<std::string> {
protected:
    void run_case(const fs::path& root);
};

void ConformanceCase::run_case(const fs::path& root) {
    const fs::path case_dir = root / GetParam();
    const bool disagreement = known_disagreements.count(GetParam()) != 0;
    TempDir work;
    fs::create_directory_symlink(fs::absolute(case_dir / "source"), work.path / "source");
    fs::create_directory(work.path / "out");

    std::vector<std::string> args = read_case_args(case_dir / "args");
    RunResult result = run_program(work.path, args);

    std::vector<std::string> failures;
    auto check = [&](const std::string& what, const std::string& expected, const std::string& actual) {
        std::string diff = first_difference(expected, actual);
        if (!diff.empty()) failures.push_back(GetParam() + ": " + what + ": " + diff);
    };

    int expected_exit = std::stoi(read_text_file(case_dir / "expected" / "exit"));
    if (result.exit_status != expected_exit)
        failures.push_back(GetParam() + ": exit status " + std::to_string(result.exit_status) + ", expected " +
                           std::to_string(expected_exit));
    check("stderr", read_text_file(case_dir / "expected" / "stderr"), result.err);

    std::string source_arg = args.empty() ? "" : args[0];
    std::string track = fs::path(source_arg).filename().string();
    std::string archive_line = "\nConverting " + source_arg + "/" + track + ".dat\n";
    StdoutShape want = shape_of(read_text_file(case_dir / "expected" / "stdout"), archive_line);
    StdoutShape got = shape_of(result.out, archive_line);
    check("stdout (archive block)", want.head, got.head);
    check("stdout (ending)", want.tail, got.tail);
    if (want.loose != got.loose) failures.push_back(GetParam() + ": stdout: the loose-file blocks differ");

    auto expected_tree = snapshot_tree(case_dir / "expected" / "out");
    auto actual_tree = snapshot_tree(work.path / "out");
    for (const auto& [name, content] : expected_tree) {
        auto it = actual_tree.find(name);
        if (it == actual_tree.end())
            failures.push_back(GetParam() + ": out/" + name + ": missing");
        else
            check("out/" + name, content, it->second);
    }
    for (const auto& [name, content] : actual_tree)
        if (!expected_tree.count(name)) failures.push_back(GetParam() + ": out/" + name + ": not expected");

    if (disagreement) {
        if (failures.empty()) ADD_FAILURE() << GetParam() << " now passes: take it off the disagreement list";
        return;
    }
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// One suite per set, so that a failure names the set it came from.
class ReferenceCase : public ConformanceCase {};

TEST_P(ReferenceCase, MatchesExpectedRun) { run_case(TRACKREV_REFERENCE_DIR); }

// The shared set is optional: a clone on its own has none, and then none of these exist.
class SharedReferenceCase : public ConformanceCase {};

TEST_P(SharedReferenceCase, MatchesExpectedRun) { run_case(TRACKREV_SHARED_REFERENCE_DIR); }

class GoldenCase : public ConformanceCase {};

TEST_P(GoldenCase, MatchesExpectedRun) { run_case(TRACKREV_GOLDEN_DIR); }

std::vector<std::string> case_names(const fs::path& root) {
    std::vector<std::string> names;
    if (fs::is_directory(root))
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string case_label(const ::testing::TestParamInfo<std::string>& info) {
    std::string label;
    for (char c : info.param) label += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return label;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceCase, ::testing::ValuesIn(case_names(TRACKREV_REFERENCE_DIR)),
                         case_label);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceCase);
INSTANTIATE_TEST_SUITE_P(Shared, SharedReferenceCase,
                         ::testing::ValuesIn(case_names(TRACKREV_SHARED_REFERENCE_DIR)), case_label);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SharedReferenceCase);
INSTANTIATE_TEST_SUITE_P(Golden, GoldenCase, ::testing::ValuesIn(case_names(TRACKREV_GOLDEN_DIR)), case_label);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenCase);

TEST(Conformance, CasesArePresent) {
    ASSERT_TRUE(fs::is_directory(TRACKREV_REFERENCE_DIR)) << "no reference cases at " << TRACKREV_REFERENCE_DIR;
    EXPECT_FALSE(case_names(TRACKREV_REFERENCE_DIR).empty());
}

// The project's copy is taken from the shared set; a case added there and not copied here would
// otherwise be missed by every clone on its own.
TEST(Conformance, ProjectCopyHoldsEverySharedCase) {
    if (!fs::is_directory(TRACKREV_SHARED_REFERENCE_DIR)) GTEST_SKIP() << "no shared set beside the checkout";
    std::vector<std::string> own = case_names(TRACKREV_REFERENCE_DIR);
    for (const std::string& name : case_names(TRACKREV_SHARED_REFERENCE_DIR))
        EXPECT_TRUE(std::binary_search(own.begin(), own.end(), name))
            << name << " is in the shared set but not in tests/reference (see its README)";
}
