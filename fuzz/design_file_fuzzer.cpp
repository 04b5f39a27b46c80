// Any design file: either a description within the bounds the drawing relies
// on, or a stated fault, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/greeting/design_description.h"
#include "service/greeting/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DesignFileReading read = ReadDesignFile(std::string_view(reinterpret_cast<const char*>(data), size));
    // A reading must hold exactly one of a description and a fault; both or neither aborts.
    if (read.description.has_value() == !read.fault.empty()) std::abort();
    if (!read.description) return 0;

    const DesignDescription& design = *read.description;
    // The id must lie in 1..kLargestDesignId, the message must be non-empty valid UTF-8, and at
    // least one face must be listed.
    if (design.id < 1 || design.id > kLargestDesignId) std::abort();
    if (design.message.empty() || !IsValidUtf8(design.message)) std::abort();
    if (design.faces.empty()) std::abort();
    // The art name must be a bare file name: not empty, no "/", and no leading ".", which also
    // rules out "..".
    if (design.art.empty() || design.art.find('/') != std::string::npos || design.art.front() == '.') std::abort();
    const DesignBox& box = design.textBox;
    // The text box needs a positive size and must lie wholly inside kDesignWidth by kDesignHeight;
    // a box ending exactly at the edge passes.
    if (!(box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 && box.x + box.width <= kDesignWidth &&
          box.y + box.height <= kDesignHeight)) {
        std::abort();
    }
    if (design.messageSize < 1 || design.soloMessageSize < 1) std::abort();
    return 0;
}
