// The lunar theory ELP-2000/82 (Chapront-Touze and Chapront), truncated as in
// Meeus, Astronomical Algorithms, chapter 47.
//
// TMoonELP knows the structure of the theory (36 series in a main problem and
// six kinds of perturbation) and reads every series row by row through a
// virtual accessor; TMoonELP_Meeus supplies the coefficients.
#pragma once

#include <cstdint>

#include "base/datetime.h"
#include "theories/moon_aux.h"

namespace kelvaron {

// Coordinate c uses series g + c of each group whose first series is g.
enum TMoonCoordinate : std::int32_t {
    mcLongitude = 0,
    mcLatitude = 1,
    mcDistance = 2,
};

// Row kinds. A row whose amplitude is 0 ends its series; accessors return an
// all-zero row for any series or row they do not hold.

// Series 1 to 3: multipliers of D, l', l, F; amplitude (" or km).
struct TElpMainTerm {
    std::int8_t iD;
    std::int8_t iLPrime;
    std::int8_t iL;
    std::int8_t iF;
    double amplitude;
};

// Series 4 to 9: multipliers of zeta, D, l', l, F; phase (degrees); amplitude.
struct TElpFigureTerm {
    std::int8_t iZeta;
    std::int8_t iD;
    std::int8_t iLPrime;
    std::int8_t iL;
    std::int8_t iF;
    double phase;
    double amplitude;
};

// Series 10 to 21: eleven multipliers; phase (degrees); amplitude.
// Series 10 to 15: Mercury, Venus, Earth, Mars, Jupiter, Saturn, Uranus,
// Neptune, D, l, F. Series 16 to 21: Mercury, Venus, Earth, Mars, Jupiter,
// Saturn, Uranus, D, l', l, F.
struct TElpPlanetaryTerm {
    std::int8_t i[11];
    double phase;
    double amplitude;
};

// Series 22 to 33: multipliers of D, l', l, F; phase (degrees); amplitude.
struct TElpShortTerm {
    std::int8_t iD;
    std::int8_t iLPrime;
    std::int8_t iL;
    std::int8_t iF;
    double phase;
    double amplitude;
};

// Series 34 to 36: multipliers of D, l', l, F; phase in whole degrees; amplitude.
struct TElpEccentricityTerm {
    std::int8_t iD;
    std::int8_t iLPrime;
    std::int8_t iL;
    std::int8_t iF;
    std::uint16_t phase;
    double amplitude;
};

class TMoonELP : public TCoordinateCalcMoon {
public:
    using TShortTermAccessor = void (TMoonELP::*)(TElpShortTerm& row, std::int32_t series,
                                                  std::int32_t k) const;

    // Slots 1 to 3: degrees (longitude not reduced), degrees, kilometres.
    double CalcLongitude() override;
    double CalcLatitude() override;
    double CalcRadius() override;

    // Slots 7 to 10; c other than 0, 1, 2 gives 0.
    virtual double TidalPerturbation(std::int32_t c) const;
    virtual double MoonFigurePerturbation(std::int32_t c) const;
    virtual double RelativisticPerturbation(std::int32_t c) const;
    virtual double SolarEccentricityPerturbation(std::int32_t c) const;

    // Slots 11 to 17: row k (from 0) of a series.
    virtual void MainProblemTerm(TElpMainTerm& row, std::int32_t series, std::int32_t k) const = 0;
    virtual void EarthFigureTerm(TElpFigureTerm& row, std::int32_t series, std::int32_t k) const = 0;
    virtual void PlanetaryTerm(TElpPlanetaryTerm& row, std::int32_t series,
                               std::int32_t k) const = 0;
    virtual void TidalTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const = 0;
    virtual void MoonFigureTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const = 0;
    virtual void RelativisticTerm(TElpShortTerm& row, std::int32_t series,
                                  std::int32_t k) const = 0;
    virtual void SolarEccentricityTerm(TElpEccentricityTerm& row, std::int32_t series,
                                       std::int32_t k) const = 0;

    // The groups of the three coordinates; c other than 0, 1, 2 gives 0.
    double MainProblem(std::int32_t c) const;
    double EarthFigurePerturbation(std::int32_t c) const;
    double PlanetaryPerturbation(std::int32_t c) const;

    // Mean longitude of planet i (0 Mercury, 1 Venus, 2 Mars, 3 Jupiter,
    // 4 Saturn, 5 Uranus, 6 Neptune) for CalcDate, degrees in [0, 360).
    double PlanetMeanLongitude(std::int32_t i) const;

    // Series evaluators: sum of amplitude x sin (cos for series 3) of each
    // row's argument, up to and including the first row of amplitude 0.
    double SumMainSeries(std::int32_t series) const;
    double SumFigureSeries(std::int32_t series) const;
    double SumPlanetarySeries1(std::int32_t series) const;
    double SumPlanetarySeries2(std::int32_t series) const;
    double SumShortSeries(std::int32_t series, TShortTermAccessor accessor) const;
    double SumEccentricitySeries(std::int32_t series) const;
};

// The main problem of Meeus's tables 47.A and 47.B, with the eccentricity
// factor on terms in l', and nine Earth-figure and planetary terms that stand
// for Meeus's additive terms in their ELP-2000/82 form.
class TMoonELP_Meeus : public TMoonELP {
public:
    void SetCalcDate(TDateTime date) override;  // also sets EFactor

    double TidalPerturbation(std::int32_t c) const override;               // 0
    double MoonFigurePerturbation(std::int32_t c) const override;          // 0
    double RelativisticPerturbation(std::int32_t c) const override;        // 0
    double SolarEccentricityPerturbation(std::int32_t c) const override;   // 0

    void MainProblemTerm(TElpMainTerm& row, std::int32_t series, std::int32_t k) const override;
    void EarthFigureTerm(TElpFigureTerm& row, std::int32_t series, std::int32_t k) const override;
    void PlanetaryTerm(TElpPlanetaryTerm& row, std::int32_t series,
                       std::int32_t k) const override;
    void TidalTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override;
    void MoonFigureTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override;
    void RelativisticTerm(TElpShortTerm& row, std::int32_t series, std::int32_t k) const override;
    void SolarEccentricityTerm(TElpEccentricityTerm& row, std::int32_t series,
                               std::int32_t k) const override;

    double GetEFactor() const { return EFactor; }

protected:
    double EFactor = 1.0;
};

// The Moon's geocentric ecliptic longitude in [0, 360) and latitude (degrees,
// mean ecliptic and equinox of the date, no nutation, aberration or light
// time) and its distance from the Earth's centre in kilometres. The values
// of CalcCoordinates(&CreateCoordinateCalc<TMoonELP_Meeus>, date), computed
// from the tables directly, without a theory object.
TVector3 MoonCoordinates(TDateTime date);

}  // namespace kelvaron
