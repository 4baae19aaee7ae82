// Coefficient tables of the principal lunar phases (Meeus, Astronomical
// Algorithms, chapter 49), defined in the generated phase_tables.cpp.
// Readers walk a table until its end mark; they never know its length.
#pragma once

#include <cstdint>

namespace kelvaron {

// Coefficient x E^EPower x sin (or cos, for W) of
// M x MulM + M' x MulMPrime + F x MulF + Omega x MulOmega.
struct TPhaseTerm {
    double Coefficient;
    std::int8_t MulM;
    std::int8_t MulMPrime;
    std::int8_t MulF;
    std::int8_t MulOmega;
    std::int8_t EPower;  // 0, 1 or 2; negative only in the end mark
};
inline constexpr TPhaseTerm PhaseTermEndMark{0.0, 0, 0, 0, 0, -1};
constexpr bool IsEndMark(const TPhaseTerm& term) { return term.EPower < 0; }

// Coefficient x sin(Constant + RateK x k + T2 x T^2).
struct TPhaseCorrection {
    double Constant;
    double RateK;
    double T2;
    double Coefficient;  // 0 only in the end mark
};
inline constexpr TPhaseCorrection PhaseCorrectionEndMark{0.0, 0.0, 0.0, 0.0};
constexpr bool IsEndMark(const TPhaseCorrection& c) { return c.Coefficient == 0.0; }

extern const TPhaseTerm NewMoonPhaseTerms[];
extern const TPhaseTerm FullMoonPhaseTerms[];
extern const TPhaseTerm QuarterPhaseTerms[];
extern const TPhaseTerm QuarterWTerms[];
extern const TPhaseCorrection PhaseAdditionalCorrections[];

}  // namespace kelvaron
