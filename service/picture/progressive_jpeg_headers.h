// The headers and scans of the service's progressive JPEGs: the scan script
// (which coefficients of which component each scan carries, with which
// table), the marker segments that announce the tables and scans, and the
// byte stuffing of a scan's coded bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "encoding/text.h"
#include "service/picture/huffman_code.h"

namespace progressive_jpeg {

// Y, Cb and Cr, each 8×8 pixels to a block and one block to an MCU (4:4:4).
inline constexpr int kComponents = 3;
inline constexpr int kBlock = 8;

// Five scans by spectral selection alone: the DC values of all three
// components, then four AC scans.
inline constexpr int kScans = 5;

// Luminance's DC values are coded with the first table, both chrominance
// components' with the second. Each AC scan has a table of its own.
inline constexpr std::size_t kDcTables = 2;
constexpr std::size_t DcTableOf(int component) { return component == 0 ? 0 : 1; }

// An AC scan: the coefficients `first` to `last` (in zigzag order) of one component.
struct AcScan {
    int component;
    int first;
    int last;
};
inline constexpr int kAcScans = kScans - 1;
// Luminance in two bands, whose symbols differ enough to be worth two tables;
// chrominance in one band each.
inline constexpr std::array<AcScan, kAcScans> kAcScanLayout = {{{0, 1, 5}, {0, 6, 63}, {1, 1, 63}, {2, 1, 63}}};

constexpr std::uint64_t BandMask(const AcScan& scan)
{
    return (~std::uint64_t{0} >> (63 - scan.last)) & ~((std::uint64_t{1} << scan.first) - 1);
}

// The headers of a progressive frame of `width` by `height` taken from
// libjpeg's `baseline` encoding of any one MCU (same quality, 4:4:4): its
// segments up to the frame, the frame's marker made progressive, without its
// tables and scan header. Nothing when `baseline` is not laid out so.
std::optional<ByteSet> ProgressiveFrameHeaders(ByteSet baseline, int width, int height);
// The DC tables, luminance's and chrominance's, and the DC scan's header.
void AppendDcScanHeader(ByteSet& out, const HuffmanCode& luminance, const HuffmanCode& chrominance);
// An AC scan's table and header.
void AppendAcScanHeader(ByteSet& out, const AcScan& scan, const HuffmanCode& ac);

// Appends entropy-coded bytes, each 0xFF followed by the zero that tells it
// from a marker.
void AppendStuffed(ByteSet& out, const std::uint8_t* bytes, std::size_t size);
// How many 0xFF bytes AppendStuffed stuffs.
std::size_t CountFF(const std::uint8_t* bytes, std::size_t size);

}  // namespace progressive_jpeg
