/*
 * Builds renderers of the source tree's designs, with their greetings loaded, throwing any reading
 * fault; TestRenderer builds one on first call and keeps it.
 */
#include "tests/service/test_renderer.h"

#include <stdexcept>

#include "service/designs/design_folder.h"

std::unique_ptr<Renderer> SourceRenderer()
{
    DesignsReading designs = ReadDesigns(BIAOBAI_DESIGNS_DIR);
    if (!designs.fault.empty()) throw std::runtime_error(designs.fault);
    LoadGreetings(GreetingsOf(designs.designs));
    return std::make_unique<Renderer>(std::move(designs.designs));
}

Renderer& TestRenderer()
{
    static const std::unique_ptr<Renderer> renderer = SourceRenderer();
    return *renderer;
}
