// Names as people type them, with the bytes the window reads from 名字 (GB18030)
// and the name= of the picture's URL: one table, names.tsv, that the window's
// Python tests and the web page's test read too.
#pragma once

#include <string>
#include <vector>

struct NameRow {
    std::string typed;    // UTF-8
    std::string gb18030;  // the bytes themselves
    std::string url;      // the name= of the picture's URL
    int position;         // chosen in 离婚 with the name; the URL's id is one more

    std::string Target() const;  // /zb/hf/toutu.php?id=...&name=...
};

// The table's rows in file order; throws std::runtime_error when it cannot be read.
std::vector<NameRow> ReadNamesTable();
