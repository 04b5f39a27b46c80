// Where "保存" puts its files. A program unpacked or built in a folder of its
// user's saves next to itself; an installed one (in /usr/bin, say) cannot, and
// saves into the user's pictures folder instead.
#pragma once

#include "encoding/text.h"

// `programDirectory` when the user may create files there, otherwise
// PicturesDirectory().
Text SaveDirectory(const Text& programDirectory);

// The user's XDG pictures directory (XDG_PICTURES_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, $HOME/Pictures when that names none),
// created when missing. The home directory when the pictures directory is
// switched off (set to the home directory itself) or cannot be created.
Text PicturesDirectory();
