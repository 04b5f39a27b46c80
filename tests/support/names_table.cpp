/*
 * Reads the table named by BIAOBAI_NAMES_TABLE, skipping '#' lines. Each remaining line must hold
 * four tab-separated fields: the typed name, its bytes in hex, the URL name and the position.
 */
#include "support/names_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string FromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0) throw std::runtime_error("names.tsv: odd hex " + hex);
    std::string bytes;
    // Each pair of hex digits becomes one byte, and std::stoi throws on a pair that is not hex.
    for (std::size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

std::string NameRow::Target() const
{
    // Position 0 gives id=1.
    return "/zb/hf/toutu.php?id=" + std::to_string(position + 1) + "&name=" + url;
}

std::vector<NameRow> ReadNamesTable()
{
    std::ifstream file(BIAOBAI_NAMES_TABLE);
    if (!file) throw std::runtime_error("cannot read " BIAOBAI_NAMES_TABLE);
    std::vector<NameRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // getline drops an empty last field, so this restores it for a line ending in a tab.
        if (line.ends_with('\t')) fields.emplace_back();
        if (fields.size() != 4) throw std::runtime_error("names.tsv: not four fields: " + line);
        rows.push_back({fields[0], FromHex(fields[1]), fields[2], std::stoi(fields[3])});
    }
    if (rows.empty()) throw std::runtime_error("names.tsv holds no names");
    return rows;
}
