/*
 * Reads the designs directory into LoadedDesigns. ReadDesigns lists the subfolders whose names do
 * not start with '.', sorts them, and hands each to ReadFolder. ReadFolder reads that folder's
 * design.toml through ReadDesignFile, then checks that the art it names exists and has the right
 * size; it does the same for the card art when one is named. The first fault anywhere ends the
 * whole reading with no designs, and ids must differ between folders. ReadArt and ReadCardArt read
 * a loaded design's pixels later from the same paths.
 */
#include "service/designs/design_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A design file is a few hundred bytes; anything far larger is a mistake.
constexpr std::uintmax_t kMaxDesignFileBytes = 64 * 1024;

// Holds a design with an empty fault, or no design with a fault; Refused builds the second case.
struct FolderReading {
    std::optional<LoadedDesign> design;
    std::string fault;
};

FolderReading Refused(std::string fault)
{
    return {std::nullopt, std::move(fault)};
}

FolderReading ReadFolder(const fs::path& folder, ArtReading reading)
{
    const fs::path file = folder / "design.toml";
    std::error_code error;
    // The size is checked before anything is read, so an oversized file never reaches memory; with
    // an error_code a missing file sets `error` instead of throwing.
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) return Refused(file.string() + ": missing (each design's folder holds its design.toml)");
    if (size > kMaxDesignFileBytes) return Refused(file.string() + ": larger than a design file can be");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open leaves the failbit set on `in`, which this catches.
    if (!in) return Refused(file.string() + ": cannot be read");
    DesignFileReading described = ReadDesignFile(text.str());
    if (!described.description) return Refused(file.string() + ": " + described.fault);

    // The art stays empty unless the pixels are read under kEverything below.
    LoadedDesign design{folder.string(), std::move(*described.description), {}};
    const fs::path art = folder / design.description.art;
    // If exists fails, it sets `error` and returns false, so a path that cannot be examined is
    // also reported as missing.
    if (!fs::exists(art, error)) return Refused(art.string() + ": missing (named by \"art\" in design.toml)");
    if (reading == ArtReading::kEverything) {
        DesignArtReading pixels = ReadDesignArt(art.string(), kDesignArtWidth, kDesignArtHeight);
        if (!pixels.fault.empty()) return Refused(art.string() + ": " + pixels.fault);
        design.art = std::move(pixels.art);
    } else {
        const std::string fault = CheckDesignArtSize(art.string(), kDesignArtWidth, kDesignArtHeight);
        if (!fault.empty()) return Refused(art.string() + ": " + fault);
    }
    if (design.description.cardArt) {
        const fs::path card = folder / *design.description.cardArt;
        if (!fs::exists(card, error)) return Refused(card.string() + ": missing (named by \"card-art\" in design.toml)");
        // Under kEverything the card's pixels are read whole so that a damaged file is found now,
        // but only the fault is kept; ReadCardArt reads them again when they are wanted.
        const std::string fault = reading == ArtReading::kEverything
                                      ? ReadDesignArt(card.string(), kDesignArtWidth, kDesignCardArtHeight).fault
                                      : CheckDesignArtSize(card.string(), kDesignArtWidth, kDesignCardArtHeight);
        if (!fault.empty()) return Refused(card.string() + ": " + fault);
    }
    return {std::move(design), {}};
}

}  // namespace

DesignsReading ReadDesigns(const std::string& directory, ArtReading reading)
{
    std::error_code error;
    std::vector<fs::path> folders;
    fs::directory_iterator entries(directory, error);
    if (error) return {{}, directory + ": cannot be read as the designs directory (" + error.message() + ")"};
    for (const fs::directory_entry& entry : entries) {
        // Hidden entries are passed over whether they are files or folders.
        if (entry.path().filename().string().starts_with('.')) continue;
        // If is_directory fails, it yields false, so that entry is skipped just as a plain file
        // is.
        if (entry.is_directory(error)) folders.push_back(entry.path());
    }
    if (folders.empty()) return {{}, directory + ": holds no designs (one folder each, with its design.toml)"};
    // In the folders' order, so that the same directory gives the same fault.
    std::sort(folders.begin(), folders.end());

    DesignsReading designs;
    // Maps each id to the first folder that claimed it, so that a clash can name both. For
    // example, if "1-a" and "2-b" both say id 3, "1-a" sorts first, and the fault names 2-b's
    // design.toml and says the id is 1-a's already.
    std::map<int, std::string> ids;
    for (const fs::path& folder : folders) {
        FolderReading read = ReadFolder(folder, reading);
        if (!read.design) return {{}, std::move(read.fault)};
        const int id = read.design->description.id;
        const auto [earlier, fresh] = ids.emplace(id, read.design->folder);
        if (!fresh) {
            return {{}, (folder / "design.toml").string() + ": the id " + std::to_string(id) + " is " +
                            earlier->second + "'s already"};
        }
        designs.designs.push_back(std::move(*read.design));
    }
    // The folder order only makes faults repeatable; the designs are given by id, and since the
    // ids are distinct this order is total.
    std::sort(designs.designs.begin(), designs.designs.end(),
              [](const LoadedDesign& a, const LoadedDesign& b) { return a.description.id < b.description.id; });
    return designs;
}

std::vector<Greeting> GreetingsOf(const std::vector<LoadedDesign>& designs)
{
    std::vector<Greeting> greetings;
    for (const LoadedDesign& design : designs) greetings.push_back({design.description.id, design.description.message});
    return greetings;
}

DesignArtReading ReadArt(const LoadedDesign& design)
{
    const fs::path art = fs::path(design.folder) / design.description.art;
    DesignArtReading read = ReadDesignArt(art.string(), kDesignArtWidth, kDesignArtHeight);
    // The path is put in front only when the read fails.
    if (!read.fault.empty()) read.fault = art.string() + ": " + read.fault;
    return read;
}

DesignArtReading ReadCardArt(const LoadedDesign& design)
{
    // A design with no card art gets empty pixels and an empty fault.
    if (!design.description.cardArt) return {};
    const fs::path card = fs::path(design.folder) / *design.description.cardArt;
    DesignArtReading read = ReadDesignArt(card.string(), kDesignArtWidth, kDesignCardArtHeight);
    if (!read.fault.empty()) read.fault = card.string() + ": " + read.fault;
    return read;
}
