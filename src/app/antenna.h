#pragma once

#include <QPixmap>

// A small mast with radio waves: the picture of the "Praca jako ramker" group, and the
// program's icon where the icon theme has none. `size` is in device-independent pixels,
// `ratio` the device pixel ratio of the screen it is for.
QPixmap drawAntenna(int size, qreal ratio);
