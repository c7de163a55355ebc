// Precompiled for the preview library: the Qt headers nearly every view includes.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>
