// What screen readers get from the main window beyond Qt's defaults: the
// window's name, each label linked to the control it names, and the picture box
// as an image.
#pragma once

class MainWindow;

void MakeAccessible(MainWindow& window);
