// Instants of the Moon's phases, lunation numbers and blue moons.
//
// The four principal phases come from the closed-form algorithm of J. Meeus,
// Astronomical Algorithms, 2nd ed., chapter 49; the four intermediate phases
// from iterating on the Moon's age. Instants are TDateTime; the Julian
// Ephemeris Days of chapter 49 are used without a correction to universal
// time. Failures raise E_OutOfAlgorithmRange with "Invalid TMoonPhase" or
// "No TDateTime possible".
#pragma once

#include <cstdint>

#include "base/datetime.h"

namespace kelvaron {

// Ordinal / 8 is the fraction of the lunation; the ordinals are fixed.
enum TMoonPhase : std::uint8_t {
    mpNew = 0,
    mpWaxingCrescent = 1,
    mpFirstQuarter = 2,
    mpWaxingGibbous = 3,
    mpFull = 4,
    mpWaningGibbous = 5,
    mpLastQuarter = 6,
    mpWaningCrescent = 7,
};

// Lunation 1 begins with the new moon of 1923-01-17; this is 1923-01-17 00:00.
inline constexpr TDateTime LunationEpoch = 8418.0;

// Mean phase and its arguments (Meeus 49.1 to 49.7). Angles in degrees, not
// reduced. E is the eccentricity factor of the date passed in, not of k.
struct TMeanPhase {
    double JDE = 0.0;     // Julian Ephemeris Day of the mean phase
    double k = 0.0;       // lunation count from the new moon of 2000-01-06
    double M = 0.0;       // Sun's mean anomaly
    double MPrime = 0.0;  // Moon's mean anomaly
    double F = 0.0;       // Moon's argument of latitude
    double Omega = 0.0;   // longitude of the ascending node
    double E = 0.0;       // eccentricity factor
};
TMeanPhase MeanPhaseArguments(TDateTime t, TMoonPhase p);

// Instant of principal phase p for the lunation count nearest to t.
// Any other value of p raises "Invalid TMoonPhase".
TDateTime PrincipalPhaseInstant(TDateTime t, TMoonPhase p);
// Instant near t at which the Moon's age is p/8 of a synodic month (odd p).
TDateTime IntermediatePhaseInstant(TDateTime t, TMoonPhase p);
// One of the two above; 0 for a value outside the enumeration.
TDateTime PhaseInstantNear(TDateTime t, TMoonPhase p);

// Latest instant of phase p at or before t / earliest at or after t.
TDateTime PrecedingPhase(TDateTime t, TMoonPhase p);
TDateTime FollowingPhase(TDateTime t, TMoonPhase p);

// The first full moon at or after `start` that follows another full moon of
// the same calendar month. zoneOffsetDays is subtracted from each full moon
// before its date is taken (0: months in UTC).
TDateTime BlueMoonOnOrAfter(TDateTime start, double zoneOffsetDays = 0.0);
bool LunationHasBlueMoon(std::int32_t lunation);

// Number of the lunation in progress at t.
std::int64_t LunationNumber(TDateTime t);
// Instant of phase p within lunation `lunation`.
TDateTime LunationPhaseInstant(std::int32_t lunation, TMoonPhase p);

}  // namespace kelvaron
