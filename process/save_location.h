// Where "保存" puts its files, and where "另存为…" opens: one answer for both.
// A copy of the program run from a folder of its own that its user may write
// (a build tree, an unpacked archive) saves beside itself; an installed program
// saves into its user's pictures folder, root included.
#pragma once

#include <string>

// PicturesDirectory() for an installed program; otherwise `programDirectory`
// when the user may create files there, and PicturesDirectory() when not.
std::string SaveDirectoryFor(const std::string& programDirectory, bool installed);

// SaveDirectoryFor() for this process (ProgramDirectory(), IsInstalledProgram()).
std::string SaveDirectory();

// The user's pictures folder: XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs
// as GLib reads it, $HOME/Pictures when that names none, normalised and created
// when missing. The home folder when the entry names the home itself (pictures
// switched off), or names a place that is not a folder the user can write.
std::string PicturesDirectory();

// user-dirs.dirs files larger than this are not read at all (a pictures folder of
// $HOME/Pictures then): the file holds a handful of short lines.
inline constexpr long kUserDirsFileLimit = 64 * 1024;
