#pragma once
// The centre line of a layout, traced section by section in layout units (1/500 inch), x east
// and y north: heading 0 points along +x and headings grow anticlockwise, as the straights'
// direction words (cos, sin) of the heading show.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trackrev {

struct MapPoint {
    double x = 0;
    double y = 0;
};

struct SectionMark {
    MapPoint middle;      // halfway along the section
    double heading = 0;   // direction of travel there, radians
};

struct CentreLine {
    std::vector<MapPoint> points;        // the first section's start first; one point when there are no sections
    std::vector<SectionMark> sections;   // one per section record, in file order
    double start_heading = 0;            // direction of travel at the start line, radians
};

// Locates the blocks as the reverser does (same checks and messages), then walks the section records:
// each section starts where the previous one ends, the first at the origin.
CentreLine trace_centre_line(const std::uint8_t* image, std::int32_t size);

// Heading units (2^32 a full turn) in radians.
double heading_radians(double units);

}  // namespace trackrev
