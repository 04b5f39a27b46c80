// Any bytes as the name of a picture request, percent-decoded as a query gives
// them, split among the faces, shaped, fitted and drawn: a picture or a refused
// query, never a crash, and bounded work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "service/core/parsed_request.h"
#include "service/core/picture_query.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/renderer.h"

namespace {

Renderer* renderer = nullptr;  // one for the whole run, as the service has

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    DesignsReading designs = ReadDesigns(BIAOBAI_DESIGNS_DIR);
    if (!designs.fault.empty()) std::abort();
    LoadGreetings(GreetingsOf(designs.designs));
    static Renderer drawing(std::move(designs.designs));
    renderer = &drawing;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string query = "id=" + std::to_string(1 + data[0] % 4) + "&name=" +
                              std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    const PictureQuery parsed = ReadPictureQuery(ParseRequestTarget(std::string(kPicturePath) + "?" + query));
    if (!parsed.request) return 0;
    ByteSet jpeg;
    try {
        jpeg = renderer->Render(*parsed.request);
    } catch (const PictureNotDrawn&) {
        // Only a shortage of memory fails a picture, and the fuzzer has none:
        // every glyph of the designs' faces renders (checked over all of them),
        // so here it is a fault.
        std::abort();
    }
    // A JPEG of the picture's size: its start and end markers.
    if (jpeg.size() < 1000 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[jpeg.size() - 2] != 0xFF ||
        jpeg[jpeg.size() - 1] != 0xD9) {
        std::abort();
    }
    return 0;
}
