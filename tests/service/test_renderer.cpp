#include "tests/service/test_renderer.h"

#include <stdexcept>

#include "service/designs/design_folder.h"

Renderer& TestRenderer()
{
    static Renderer renderer = [] {
        DesignsReading designs = ReadDesigns(BIAOBAI_DESIGNS_DIR);
        if (!designs.fault.empty()) throw std::runtime_error(designs.fault);
        LoadGreetings(GreetingsOf(designs.designs));
        return Renderer(std::move(designs.designs));
    }();
    return renderer;
}
