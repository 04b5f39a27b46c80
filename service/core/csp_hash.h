// The Content-Security-Policy source that allows exactly one inline <script> or
// <style> block: 'sha256-' and the base64 of the SHA-256 of its text.
#pragma once

#include <string>
#include <string_view>

std::string CspHashSource(std::string_view blockText);
