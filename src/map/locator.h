#pragma once

#include "projection.h"

#include <QString>

// The Maidenhead locator of a point, radio amateurs' grid: "KO02mf" with `pairs` 3, two
// letters (field), two digits (square), two lower-case letters (subsquare) and, with 4, two
// more digits. The north pole belongs to the northernmost row and 180° to the first column,
// so every point has exactly one locator.
QString maidenheadLocator(const GeoPoint &point, int pairs = 3);

// Great-circle distance in kilometres (mean Earth radius) and the initial bearing from
// `from` to `to` in degrees clockwise from true north, 0 (included) .. 360 (excluded).
double distanceKm(const GeoPoint &from, const GeoPoint &to);
double bearingDegrees(const GeoPoint &from, const GeoPoint &to);
