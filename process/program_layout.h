// Where an executable of this build is installed and where it finds its modules.
// Each executable compiles its own copy in (biaobai_program_layout() in
// process/CMakeLists.txt), because a copy outside the installed folder finds the
// modules relative to its own folder, and that differs between executables.
#pragma once

struct ProgramLayout {
    const char* installedProgramDirectory;  // <bindir>, absolute
    const char* installedModuleDirectory;   // <libdir>/biaobai, absolute
    // For a copy run from a folder of its own, relative to that folder: the
    // installed layout unpacked elsewhere, then the build tree's modules folder.
    const char* besideModuleDirectories[2];
};

extern const ProgramLayout kProgramLayout;
