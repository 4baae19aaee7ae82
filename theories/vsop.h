// The planetary theory VSOP87, version D (Bretagnon and Francou, 1988):
// heliocentric spherical coordinates referred to the mean ecliptic and
// equinox of the date. The Earth's series are those Meeus keeps in the
// abridged tables of Astronomical Algorithms, appendix III.
#pragma once

#include <cstdint>

#include "base/datetime.h"
#include "theories/moon_aux.h"

namespace kelvaron {

// One term, contributing amplitude * cos(phase + frequency * tau), tau in
// Julian millennia since J2000.0. Amplitude in 1e-8 rad (L, B) or 1e-8 AU
// (R), phase in rad, frequency in rad per millennium. Amplitude 0 ends a
// series.
struct TVSOPTerm {
    double amplitude;
    double phase;
    double frequency;
};

class TVSOP : public TCoordinateCalc {
public:
    using TTermAccessor = void (TVSOP::*)(TVSOPTerm& row, std::int32_t k,
                                          std::int32_t alpha) const;

    double CalcLongitude() override;   // degrees, not reduced
    double CalcLatitude() override;    // degrees
    double CalcRadius() override;      // astronomical units
    void CorrectCoordinates(TVector3& v) override;  // FK5Correction
    double DistanceUnitsPerAU() const override;      // 1.0

    // Term k (from 0) of the series of power alpha (0 to 5) of tau; a row of
    // zeros for anything outside the body's tables.
    virtual void LTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const = 0;
    virtual void BTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const = 0;
    virtual void RTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const = 0;

    double MillenniaSinceJ2000() const;
    // One coordinate, summed over the six powers of tau; radians or AU.
    double SumVSOPSeries(TTermAccessor accessor) const;
};

class TVSOPEarth : public TVSOP {
public:
    void LTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const override;
    void BTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const override;
    void RTerm(TVSOPTerm& row, std::int32_t k, std::int32_t alpha) const override;
};

// From the dynamical ecliptic and equinox of VSOP87 to the FK5 system (Meeus,
// chapter 32): v holds longitude and latitude in degrees and the radius,
// which is left unchanged.
TVector3 FK5Correction(TDateTime t, const TVector3& v);

// The Earth's heliocentric ecliptic longitude in [0, 360) and latitude
// (degrees, mean ecliptic and equinox of the date, FK5) and its radius vector
// in astronomical units. The values of
// CalcCoordinates(&CreateCoordinateCalc<TVSOPEarth>, date), computed from the
// tables directly, without a theory object.
TVector3 SunCoordinates(TDateTime date);

}  // namespace kelvaron
