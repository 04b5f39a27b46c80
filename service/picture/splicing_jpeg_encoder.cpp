#include "service/picture/splicing_jpeg_encoder.h"

#include <algorithm>
#include <cstring>

#include "service/picture/bit_writer.h"
#include "service/picture/jpeg_block_coder.h"
#include "service/picture/progressive_jpeg_headers.h"

using namespace progressive_jpeg;

// Each MCU comes from the backdrop or a known area, the last winning, or is
// new (no area): coded straight into the picture's scans.
struct EncoderScratch::Source {
    const SplicingJpegEncoder::EncodedArea* area;
    std::size_t mcu;
};

// The picture as runs of MCUs from one source, one after another: new ones
// (no area; from the `first` new one on), or MCUs that follow one another in
// an area (from its MCU `first` on). Each scan walks them.
struct EncoderScratch::Run {
    const SplicingJpegEncoder::EncodedArea* area;
    std::size_t first;
    std::size_t count;
};

struct EncoderScratch::Buffers {
    std::vector<Source> sources;
    std::vector<Run> runs;
    std::vector<std::uint8_t> marks;
    std::vector<const std::uint8_t*> tops;
    std::vector<CoefficientBlock> blocks;
    std::vector<std::uint64_t> masks;
    std::vector<std::uint8_t> scan;
    McuQuantiser quantiser;
};

namespace {

// What a new picture's MCU is: outside the changed areas, inside them with the
// backdrop's pixels, or inside them and new.
enum Mark : std::uint8_t { kUntouched, kBackdrop, kNew };

template <typename T>
void LetGoIfLarge(std::vector<T>& buffer)
{
    if (buffer.capacity() * sizeof(T) > std::size_t{1} << 20) std::vector<T>().swap(buffer);
}

}  // namespace

SplicingJpegEncoder::SplicingJpegEncoder(const QImage& image, int quality, const std::vector<QImage>& samples)
    : width_(image.width()), height_(image.height()), quality_(quality)
{
    if (width_ <= 0 || height_ <= 0 || width_ % kBlock != 0 || height_ % kBlock != 0 || image.depth() != 32) return;
    const std::vector<CoefficientBlock> blocks = QuantiseJpegBgrx(
        image.constBits(), width_, height_, static_cast<std::size_t>(image.bytesPerLine()), quality);
    const std::size_t mcus = static_cast<std::size_t>(width_ / kBlock) * static_cast<std::size_t>(height_ / kBlock);
    if (blocks.size() != mcus * kComponents) return;

    image_ = image;
    Counts counts;
    CountSymbols(blocks.data(), mcus, counts);
    std::vector<CoefficientBlock> drawn;  // each sample's in turn: fresh memory for each costs more than quantising
    for (const QImage& sample : samples) {
        if (sample.size() != image.size() || sample.format() != image.format()) continue;
        QuantiseJpegBgrx(sample.constBits(), width_, height_, static_cast<std::size_t>(sample.bytesPerLine()), quality,
                         drawn);
        if (drawn.size() == blocks.size()) CountSymbols(drawn.data(), mcus, counts);
    }
    // libjpeg's headers up to the frame, taken from its encoding of one MCU
    // of the picture; the scans' tables and headers are the pictures' own.
    const std::optional<ByteSet> frame = ProgressiveFrameHeaders(
        EncodeJpegBgrx(image.constBits(), kBlock, kBlock, static_cast<std::size_t>(image.bytesPerLine()), quality),
        width_, height_);
    if (!frame) return;  // not a baseline frame: pictures are encoded whole
    const QRect all(0, 0, width_ / kBlock, height_ / kBlock);
    const auto makeCoding = [&](const Counts& made) {
        Coding coding;
        for (std::size_t t = 0; t < kDcTables; ++t) coding.dc[t] = MakeHuffmanCode(made.dc[t]);
        for (std::size_t s = 0; s < kAcScans; ++s) {
            coding.ac[s] = MakeHuffmanCode(made.ac[s]);
            coding.small[s] = MakeSmallValueCodes(coding.ac[s]);
        }
        coding.header = *frame;
        AppendDcScanHeader(coding.header, coding.dc[0], coding.dc[1]);
        for (std::size_t s = 0; s < kAcScans; ++s) AppendAcScanHeader(coding.scanHeaders[s], kAcScanLayout[s], coding.ac[s]);
        return coding;
    };
    // The compact tables code most pictures, the complete ones any.
    CountSymbolsToCode(counts, false);
    compact_ = makeCoding(counts);
    CountSymbolsToCode(counts, true);
    complete_ = makeCoding(counts);
    for (Coding* coding : {&compact_, &complete_}) {
        std::optional<EncodedArea> backdrop = Code(*coding, blocks.data(), mcus, all);
        if (!backdrop) return;  // cannot be: the backdrop's symbols were counted
        coding->backdrop = std::move(*backdrop);
    }
}

std::size_t SplicingJpegEncoder::EncodedArea::Bytes() const
{
    std::size_t bytes = sizeof(*this) + dc.capacity() * sizeof(dc[0]) + acBlocks.capacity() * sizeof(acBlocks[0]);
    for (const CodedScan& scan : scans) {
        bytes += scan.bits.capacity() + scan.start.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}

std::optional<SplicingJpegEncoder::EncodedArea> SplicingJpegEncoder::Code(const Coding& coding, const CoefficientBlock* blocks,
                                                              std::size_t mcus, const QRect& mcuArea) const
{
    EncodedArea area;
    area.firstColumn = mcuArea.left();
    area.columns = mcuArea.width();
    area.firstRow = mcuArea.top();
    area.rows = mcuArea.height();
    area.coding = &coding;
    area.dc.resize(mcus);
    std::uint32_t uncoded = 0;  // with kUncoded: a symbol without a code was met, the bits are void
    // Whole bytes, and the 8 spare ones that reading bits from them may touch.
    const auto finish = [](CodedScan& scan, const BitWriter& writer) {
        scan.bits.resize(static_cast<std::size_t>((writer.Position() + 7) / 8) + 8);
        scan.bits.shrink_to_fit();
    };

    CodedScan& dcScan = area.scans[0];
    {
        BitWriter writer(dcScan.bits);
        dcScan.start.resize(mcus + 1);
        std::array<int, kComponents> predicted{};
        for (std::size_t m = 0; m < mcus; ++m) {
            dcScan.start[m] = static_cast<std::uint32_t>(writer.Position());
            writer.Reserve(kComponents * 4);
            for (int c = 0; c < kComponents; ++c) {
                const auto component = static_cast<std::size_t>(c);
                const int dc = blocks[m * kComponents + component][0];
                area.dc[m][component] = static_cast<std::int16_t>(dc);
                CodeDc(writer, coding.dc[DcTableOf(c)], dc - predicted[component]);
                predicted[component] = dc;
            }
        }
        dcScan.start[mcus] = static_cast<std::uint32_t>(writer.Position());
        finish(dcScan, writer);
    }

    area.acBlocks.resize(mcus);
    for (std::size_t s = 0; s < kAcScans; ++s) {
        const AcScan& layout = kAcScanLayout[s];
        CodedScan& scan = area.scans[s + 1];
        BitWriter writer(scan.bits);
        unsigned run = 0;
        for (std::size_t m = 0; m < mcus; ++m) {
            const CoefficientBlock& block = blocks[m * kComponents + static_cast<std::size_t>(layout.component)];
            const std::uint64_t bits = NonzeroAcMask(block) & BandMask(layout);
            const bool endsInZeros = (bits >> layout.last & 1) == 0;
            CodedBlock& coded = area.acBlocks[m][s];
            coded = CodedBlock{0, 0, -1, -1};
            if (bits != 0) {
                writer.Reserve(8);
                FlushRun(writer, coding.ac[s], run, uncoded);
                coded.start = static_cast<std::uint32_t>(writer.Position());
                BitWriter::Registers registers = writer.Acquire(kMostBlockBytes);
                CodeBand(registers, block, bits, layout.first, coding.ac[s], coding.small[s], uncoded);
                writer.Release(registers);
                coded.end = static_cast<std::uint32_t>(writer.Position()) << 1 | (endsInZeros ? 1 : 0);
            }
            if (endsInZeros) AddToRun(writer, coding.ac[s], run, 1, uncoded);
        }
        finish(scan, writer);
        std::int32_t next = -1;
        for (std::size_t m = mcus; m-- > 0;) {
            if (area.acBlocks[m][s].end != 0) next = static_cast<std::int32_t>(m);
            area.acBlocks[m][s].nextCoded = next;
        }
        std::int32_t last = -1;
        for (std::size_t m = 0; m < mcus; ++m) {
            if (area.acBlocks[m][s].end != 0) last = static_cast<std::int32_t>(m);
            area.acBlocks[m][s].lastCoded = last;
        }
    }
    if ((uncoded & kUncoded) != 0) return std::nullopt;
    return area;
}

EncoderScratch::EncoderScratch() : buffers_(std::make_unique<Buffers>()) {}

EncoderScratch::~EncoderScratch() = default;

ByteSet SplicingJpegEncoder::Encode(const QImage& image, const QRect& changed) const
{
    return Encode(image, std::vector<QRect>{changed});
}

ByteSet SplicingJpegEncoder::Encode(const QImage& image, const std::vector<QRect>& changed,
                              const std::vector<const EncodedArea*>& known) const
{
    EncoderScratch scratch;
    return Encode(image, changed, known, scratch);
}

std::optional<SplicingJpegEncoder::EncodedArea> SplicingJpegEncoder::EncodeArea(const QImage& image, const QRect& rect) const
{
    if (!LaidOutAsBackdrop(image)) return std::nullopt;
    const QRect area = rect.intersected(QRect(0, 0, width_, height_));
    if (area.isEmpty()) return std::nullopt;
    const QRect mcus(QPoint(area.left() / kBlock, area.top() / kBlock), QPoint(area.right() / kBlock, area.bottom() / kBlock));
    const std::uint8_t* origin = image.constBits() + static_cast<std::size_t>(mcus.top() * kBlock) * image.bytesPerLine() +
                                 static_cast<std::size_t>(mcus.left() * kBlock) * 4;
    const std::vector<CoefficientBlock> blocks =
        QuantiseJpegBgrx(origin, mcus.width() * kBlock, mcus.height() * kBlock,
                         static_cast<std::size_t>(image.bytesPerLine()), quality_);
    const std::size_t count = static_cast<std::size_t>(mcus.width()) * static_cast<std::size_t>(mcus.height());
    if (blocks.size() != count * kComponents) return std::nullopt;
    if (std::optional<EncodedArea> compact = Code(compact_, blocks.data(), count, mcus)) return compact;
    return Code(complete_, blocks.data(), count, mcus);
}

bool SplicingJpegEncoder::LaidOutAsBackdrop(const QImage& image) const
{
    return Segmented() && image.size() == image_.size() && image.format() == image_.format() &&
           image.bytesPerLine() == image_.bytesPerLine();
}

bool SplicingJpegEncoder::SameAsBackdrop(const std::uint8_t* pixels, int column, int row) const
{
    const std::size_t stride = static_cast<std::size_t>(image_.bytesPerLine());
    const std::size_t at = static_cast<std::size_t>(row * kBlock) * stride + static_cast<std::size_t>(column * kBlock) * 4;
    const std::uint8_t* backdrop = image_.constBits() + at;
    pixels += at;
    for (int y = 0; y < kBlock; ++y, pixels += stride, backdrop += stride) {
        if (std::memcmp(pixels, backdrop, kBlock * 4) != 0) return false;
    }
    return true;
}

ByteSet SplicingJpegEncoder::Encode(const QImage& image, const std::vector<QRect>& changed,
                              const std::vector<const EncodedArea*>& known, EncoderScratch& scratch) const
{
    if (LaidOutAsBackdrop(image)) {
        // The compact tables code most pictures; one that needs a symbol they
        // lack is coded with the complete ones, and a known area coded with
        // other tables than the picture's is coded again as changed.
        for (const Coding* coding : {&compact_, &complete_}) {
            std::vector<QRect> changedHere = changed;
            std::vector<const EncodedArea*> knownHere;
            for (const EncodedArea* area : known) {
                if (area->coding == coding) {
                    knownHere.push_back(area);
                } else {
                    changedHere.emplace_back(area->firstColumn * kBlock, area->firstRow * kBlock,
                                             area->columns * kBlock, area->rows * kBlock);
                }
            }
            if (std::optional<ByteSet> jpeg = EncodeWith(*coding, image, changedHere, knownHere, scratch)) return std::move(*jpeg);
        }
    }
    return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                          static_cast<std::size_t>(image.bytesPerLine()), quality_);
}

bool SplicingJpegEncoder::QuantiseMarked(const std::uint8_t* pixels, const std::vector<std::uint8_t>& marks,
                                   std::size_t count, McuQuantiser& quantiser, std::vector<const std::uint8_t*>& tops,
                                   std::vector<CoefficientBlock>& blocks) const
{
    const auto columns = static_cast<std::size_t>(width_ / kBlock);
    const auto stride = static_cast<std::size_t>(image_.bytesPerLine());
    tops.clear();
    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (marks[m] == kNew) tops.push_back(pixels + (m / columns) * kBlock * stride + (m % columns) * kBlock * 4);
    }
    quantiser.Quantise(tops, stride, quality_, blocks);
    return blocks.size() >= count * kComponents;
}

std::optional<ByteSet> SplicingJpegEncoder::EncodeWith(const Coding& coding, const QImage& image,
                                                 const std::vector<QRect>& changed,
                                                 const std::vector<const EncodedArea*>& known,
                                                 EncoderScratch& scratch) const
{
    using Source = EncoderScratch::Source;
    using Run = EncoderScratch::Run;
    const int columns = width_ / kBlock;
    const EncodedArea& backdrop = coding.backdrop;
    const std::size_t mcus = backdrop.dc.size();
    // A buffer that grew past 1 MiB (a scale-2 picture whose text covers most
    // of it) is let go after the picture, so that a drawing thread keeps little.
    EncoderScratch::Buffers& buffers = *scratch.buffers_;
    // Named references, not a structured binding: lambdas below capture them.
    std::vector<Source>& sources = buffers.sources;
    std::vector<Run>& runs = buffers.runs;
    std::vector<std::uint8_t>& marks = buffers.marks;
    std::vector<const std::uint8_t*>& tops = buffers.tops;
    std::vector<CoefficientBlock>& blocks = buffers.blocks;
    std::vector<std::uint64_t>& masks = buffers.masks;
    std::vector<std::uint8_t>& scan = buffers.scan;
    McuQuantiser& quantiser = buffers.quantiser;
    struct LetGoOfLargeBuffers {
        std::vector<const std::uint8_t*>& tops;
        std::vector<CoefficientBlock>& blocks;
        std::vector<std::uint64_t>& masks;
        std::vector<std::uint8_t>& scan;
        ~LetGoOfLargeBuffers()
        {
            LetGoIfLarge(tops);
            LetGoIfLarge(blocks);
            LetGoIfLarge(masks);
            LetGoIfLarge(scan);
        }
    } letGo{tops, blocks, masks, scan};
    sources.resize(mcus);
    for (std::size_t m = 0; m < mcus; ++m) sources[m] = Source{&backdrop, m};
    for (const EncodedArea* area : known) {
        for (int row = 0; row < area->rows; ++row) {
            for (int column = 0; column < area->columns; ++column) {
                const auto at = static_cast<std::size_t>((area->firstRow + row) * columns + area->firstColumn + column);
                sources[at] = Source{area, static_cast<std::size_t>(row * area->columns + column)};
            }
        }
    }

    // Under the changed areas, an MCU with the backdrop's pixels has its
    // coding; the others are coded anew, handed in the picture's order to the
    // thread's libjpeg compressor. Text leaves many MCUs of its areas bare:
    // they cost a comparison, not a DCT and their codes.
    const std::uint8_t* pixels = image.constBits();  // laid out as the backdrop's: same size and format
    marks.assign(mcus, kUntouched);
    std::size_t changedMcus = 0;
    for (const QRect& rect : changed) {
        const QRect area = rect.intersected(QRect(0, 0, width_, height_));
        if (area.isEmpty()) continue;
        for (int row = area.top() / kBlock; row <= area.bottom() / kBlock; ++row) {
            for (int column = area.left() / kBlock; column <= area.right() / kBlock; ++column) {
                std::uint8_t& mark = marks[static_cast<std::size_t>(row * columns + column)];
                if (mark != kUntouched) continue;
                mark = SameAsBackdrop(pixels, column, row) ? kBackdrop : kNew;
                changedMcus += mark == kNew ? 1 : 0;
            }
        }
    }
    for (std::size_t m = 0; m < mcus; ++m) {
        if (marks[m] == kBackdrop) sources[m] = Source{&backdrop, m};
        if (marks[m] == kNew) sources[m] = Source{nullptr, 0};
    }
    if (changedMcus > 0 && !QuantiseMarked(pixels, marks, changedMcus, quantiser, tops, blocks)) return std::nullopt;

    // Which AC coefficients of each new block are not zero, for the four AC scans to share.
    masks.resize(changedMcus * kComponents);
    for (std::size_t b = 0; b < masks.size(); ++b) masks[b] = NonzeroAcMask(blocks[b]);

    // The new MCUs are coded straight into the scans, in runs; runs of MCUs
    // that follow one another in another coding are copied at once, each scan
    // one after another into `scan`.
    BitWriter writer(scan);
    std::array<std::size_t, kScans> ends{};  // of each scan's bytes
    std::uint32_t uncoded = 0;  // with kUncoded: a symbol without a code was met, the picture is void
    runs.clear();
    for (std::size_t m = 0, fresh = 0; m < mcus;) {
        const Source source = sources[m];
        std::size_t count = 1;
        if (source.area == nullptr) {
            while (m + count < mcus && sources[m + count].area == nullptr) ++count;
            runs.push_back({nullptr, fresh, count});
            fresh += count;
        } else {
            while (m + count < mcus && sources[m + count].area == source.area &&
                   sources[m + count].mcu == source.mcu + count) {
                ++count;
            }
            runs.push_back({source.area, source.mcu, count});
        }
        m += count;
    }
    const auto forEachRun = [&](auto&& onNew, auto&& onCopied) {
        for (const Run& each : runs) {
            if (each.area == nullptr) {
                onNew(each.first, each.count);
            } else {
                onCopied(*each.area, each.first, each.count);
            }
        }
    };

    // The DC scan. Only the first MCU of a copied run has a block before it
    // other than in its coding: its DC values are coded anew, the rest copied.
    std::array<int, kComponents> predicted{};
    forEachRun(
        [&](std::size_t fresh, std::size_t count) {
            CodeDcRun(writer, blocks.data() + fresh * kComponents, count, coding.dc, predicted);
        },
        [&](const EncodedArea& area, std::size_t first, std::size_t count) {
            writer.Reserve(kComponents * 4);
            for (int c = 0; c < kComponents; ++c) {
                const auto component = static_cast<std::size_t>(c);
                CodeDc(writer, coding.dc[DcTableOf(c)], area.dc[first][component] - predicted[component]);
            }
            const CodedScan& coded = area.scans[0];
            writer.Copy(coded.bits.data(), coded.start[first + 1], coded.start[first + count]);
            for (std::size_t c = 0; c < kComponents; ++c) predicted[c] = area.dc[first + count - 1][c];
        });
    ends[0] = writer.Finish();

    // The AC scans. A copied run's bits from its first block with codes to the
    // end of its last; the runs of empty bands around them join those of the
    // blocks before and after.
    for (std::size_t s = 0; s < kAcScans; ++s) {
        const AcScan& layout = kAcScanLayout[s];
        const HuffmanCode& ac = coding.ac[s];
        unsigned emptyBands = 0;  // the pending run of them
        forEachRun(
            [&](std::size_t fresh, std::size_t count) {
                CodeAcRun(writer, blocks.data() + fresh * kComponents, masks.data() + fresh * kComponents, count, layout,
                          ac, coding.small[s], emptyBands, uncoded);
            },
            [&](const EncodedArea& area, std::size_t first, std::size_t count) {
                const auto& coded = area.acBlocks;
                const std::int32_t firstCoded = coded[first][s].nextCoded;
                writer.Reserve(8);
                if (firstCoded < 0 || static_cast<std::size_t>(firstCoded) >= first + count) {
                    AddToRun(writer, ac, emptyBands, static_cast<unsigned>(count), uncoded);
                    return;
                }
                const auto lastCoded = static_cast<std::size_t>(coded[first + count - 1][s].lastCoded);
                AddToRun(writer, ac, emptyBands, static_cast<unsigned>(static_cast<std::size_t>(firstCoded) - first), uncoded);
                writer.Reserve(8);
                FlushRun(writer, ac, emptyBands, uncoded);
                const std::uint32_t end = coded[lastCoded][s].end;
                writer.Copy(area.scans[s + 1].bits.data(), coded[static_cast<std::size_t>(firstCoded)][s].start, end >> 1);
                writer.Reserve(8);
                AddToRun(writer, ac, emptyBands, (end & 1) + static_cast<unsigned>(first + count - 1 - lastCoded), uncoded);
            });
        writer.Reserve(8);
        FlushRun(writer, ac, emptyBands, uncoded);
        ends[s + 1] = writer.Finish();
    }
    if ((uncoded & kUncoded) != 0) return std::nullopt;

    // The JPEG is given its exact size at once: it is kept as long as it is
    // cached, and a spare capacity would go uncounted.
    std::size_t size = coding.header.size() + CountFF(scan.data(), ends.back()) + ends.back() + 2;
    for (const ByteSet& header : coding.scanHeaders) size += header.size();
    ByteSet jpeg;
    jpeg.reserve(size);
    jpeg.insert(jpeg.end(), coding.header.begin(), coding.header.end());
    AppendStuffed(jpeg, scan.data(), ends[0]);
    for (std::size_t s = 0; s < kAcScans; ++s) {
        jpeg.insert(jpeg.end(), coding.scanHeaders[s].begin(), coding.scanHeaders[s].end());
        AppendStuffed(jpeg, scan.data() + ends[s], ends[s + 1] - ends[s]);
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}
