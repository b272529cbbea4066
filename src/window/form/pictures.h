// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

// Pictures of our own, drawn so that the three link states differ in colour and in shape.
enum class LinkPicture { NotConnected, Pending, Connected };

QPixmap linkStatusPicture(LinkPicture which);
QIcon windowIconPicture();
// The window's icon at any size, without a running application: the installed icons are
// made from it at build time.
QImage windowIconImage(int size);
