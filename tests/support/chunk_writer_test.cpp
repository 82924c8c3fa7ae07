#include "support/chunk_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace trackrev;

namespace {

struct Received {
    std::vector<std::vector<std::uint8_t>> pieces;
    int refuse_from = -1;  // the hand-on with this index and all after it fail
};

bool receive(void* context, const std::uint8_t* data, std::size_t size) {
    auto* received = static_cast<Received*>(context);
    if (received->refuse_from >= 0 && static_cast<int>(received->pieces.size()) >= received->refuse_from) return false;
    received->pieces.emplace_back(data, data + size);
    return true;
}

}  // namespace

TEST(ChunkWriter, HandsOnFullBuffersInOrder) {
    Received received;
    std::uint8_t buffer[4];
    ChunkWriter writer(buffer, sizeof buffer, receive, &received);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    writer.put(bytes, 6);        // fills one buffer and starts the next
    std::uint8_t* room = writer.claim(3);  // does not fit beside 5, 6: those go first
    room[0] = 7, room[1] = 8, room[2] = 9;
    writer.put(bytes, 0);
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(received.pieces, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3, 4}, {5, 6}, {7, 8, 9}}));
    EXPECT_TRUE(writer.finish());  // nothing left: no empty hand-on
    EXPECT_EQ(received.pieces.size(), 3u);
}

TEST(ChunkWriter, AFailedHandOnDropsTheRest) {
    Received received;
    received.refuse_from = 1;
    std::uint8_t buffer[2];
    ChunkWriter writer(buffer, sizeof buffer, receive, &received);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    writer.put(bytes, 6);
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(received.pieces, (std::vector<std::vector<std::uint8_t>>{{1, 2}}));
}
