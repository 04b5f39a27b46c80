// The web page's files as the service holds them: its HTML, style and script
// (which go into the page itself), and the manifest and icons, served under
// names that carry a hash of their content so that browsers may keep them for
// a year. The request's route asks here whether a path is one of them; the page
// is filled in by web_page.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One file as served: its body and the headers that belong to it.
struct PageFile {
    std::string path;
    std::string contentType;
    std::string cacheControl;
    std::string body;
    std::string entityTag;
};

struct PageFiles {
    std::string_view html;
    // The style and script go into the page itself: a page served by one
    // version behind a balancer never asks another version for a file of its
    // own, which that one would not have.
    std::string_view style;
    std::string_view script;
    std::string contentSecurityPolicy;  // of the page and of every file served with it
    PageFile smallIcon;
    PageFile largeIcon;
    PageFile manifest;
};

// The files, made on first use and kept for the life of the process.
const PageFiles& ThePageFiles();

// The manifest or icon served at `path`, or null.
const PageFile* FindPageFile(std::string_view path);

// `text` with each "{{key}}" replaced by its value; a key without a value goes.
std::string FillIn(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values);
