#pragma once

#include <QIcon>
#include <QPixmap>

// Pictures of our own, drawn so that the three link states differ in colour and in shape.
enum class LinkPicture { NotConnected, Pending, Connected };

QPixmap linkStatusPicture(LinkPicture which);
QIcon windowIconPicture();
