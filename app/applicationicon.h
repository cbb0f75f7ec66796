#pragma once

#include <QIcon>

// Zelkora's own icon (the one its menu entry shows), for the title bar of every window.
QIcon applicationIcon();
