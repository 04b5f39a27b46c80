#include "tests/service/test_renderer.h"

Renderer& TestRenderer()
{
    static Renderer renderer;
    return renderer;
}
