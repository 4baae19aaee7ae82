#!/usr/bin/env python3
# tilt_reference.py [--check]
#
# Prints the expected figures of tests/astro/tilt_test.cpp, worked out here
# independently of the program's code (standard library only).
"""Independent figures for the Moon's tilt at a place (bright-limb position
angle measured from the observer's vertical), standard library only.

Sun: Meeus, Astronomical Algorithms, 2nd ed., ch. 25, low-accuracy method
(equation of the centre), about 0.01 deg.  Moon: ch. 47 periodic terms typed
here.  Nutation and obliquity: ch. 22 low-accuracy formulae (0.5").
Sidereal time: eq. 12.4 plus the equation of the equinoxes.  Parallactic
angle: eq. 14.1.  Bright limb: eq. 48.5.  Longitude positive west
(H = theta0 - L - alpha).  No Delta-T: the instant serves as TD and UT alike.
"""
import math, sys

def sin(d): return math.sin(math.radians(d))
def cos(d): return math.cos(math.radians(d))
def tan(d): return math.tan(math.radians(d))
def atan2(y, x): return math.degrees(math.atan2(y, x))
def asin(x): return math.degrees(math.asin(x))
def norm(a): return a % 360.0

def jd_of(tdatetime): return tdatetime + 2415018.5

def nutation(T):
    Om = 125.04452 - 1934.136261*T + 0.0020708*T*T + T**3/450000
    L = 280.4665 + 36000.7698*T
    Lp = 218.3165 + 481267.8813*T
    dpsi = (-17.20*sin(Om) - 1.32*sin(2*L) - 0.23*sin(2*Lp) + 0.21*sin(2*Om))/3600
    deps = (9.20*cos(Om) + 0.57*cos(2*L) + 0.10*cos(2*Lp) - 0.09*cos(2*Om))/3600
    eps0 = 23 + 26/60 + 21.448/3600 + (-46.8150*T - 0.00059*T*T + 0.001813*T**3)/3600
    return dpsi, eps0 + deps

def sidereal_apparent(jd):
    T = (jd - 2451545.0)/36525
    th = 280.46061837 + 360.98564736629*(jd - 2451545.0) + 0.000387933*T*T - T**3/38710000
    dpsi, eps = nutation(T)
    return norm(th + dpsi*cos(eps))

def equatorial(lam, beta, eps):
    a = atan2(sin(lam)*cos(eps) - tan(beta)*sin(eps), cos(lam))
    d = asin(sin(beta)*cos(eps) + cos(beta)*sin(eps)*sin(lam))
    return norm(a), d

def sun(jd):
    T = (jd - 2451545.0)/36525
    L0 = 280.46646 + 36000.76983*T + 0.0003032*T*T
    M = 357.52911 + 35999.05029*T - 0.0001537*T*T
    C = ((1.914602 - 0.004817*T - 0.000014*T*T)*sin(M) + (0.019993 - 0.000101*T)*sin(2*M)
         + 0.000289*sin(3*M))
    e = 0.016708634 - 0.000042037*T - 0.0000001267*T*T
    nu = M + C
    R = 1.000001018*(1 - e*e)/(1 + e*cos(nu))
    dpsi, eps = nutation(T)
    lam = L0 + C - 20.4898/3600/R + dpsi   # aberration, nutation
    return equatorial(norm(lam), 0.0, eps)

# Meeus table 47.A: D, M, M', F, longitude coefficient (1e-6 deg)
LR = [
 (0,0,1,0,6288774),(2,0,-1,0,1274027),(2,0,0,0,658314),(0,0,2,0,213618),(0,1,0,0,-185116),
 (0,0,0,2,-114332),(2,0,-2,0,58793),(2,-1,-1,0,57066),(2,0,1,0,53322),(2,-1,0,0,45758),
 (0,1,-1,0,-40923),(1,0,0,0,-34720),(0,1,1,0,-30383),(2,0,0,-2,15327),(0,0,1,2,-12528),
 (0,0,1,-2,10980),(4,0,-1,0,10675),(0,0,3,0,10034),(4,0,-2,0,8548),(2,1,-1,0,-7888),
 (2,1,0,0,-6766),(1,0,-1,0,-5163),(1,1,0,0,4987),(2,-1,1,0,4036),(2,0,2,0,3994),
 (4,0,0,0,3861),(2,0,-3,0,3665),(0,1,-2,0,-2689),(2,0,-1,2,-2602),(2,-1,-2,0,2390),
 (1,0,1,0,-2348),(2,-2,0,0,2236),(0,1,2,0,-2120),(0,2,0,0,-2069),(2,-2,-1,0,2048),
 (2,0,1,-2,-1773),(2,0,0,2,-1595),(4,-1,-1,0,1215),(0,0,2,2,-1110),(3,0,-1,0,-892),
 (2,1,1,0,-810),(4,-1,-2,0,759),(0,2,-1,0,-713),(2,2,-1,0,-700),(2,1,-2,0,691),
 (2,-1,0,-2,596),(4,0,1,0,549),(0,0,4,0,537),(4,-1,0,0,520),(1,0,-2,0,-487),
 (2,1,0,-2,-399),(0,0,2,-2,-381),(1,1,1,0,351),(3,0,-2,0,-340),(4,0,-3,0,330),
 (2,-1,2,0,327),(0,2,1,0,-323),(1,1,-1,0,299),(2,0,3,0,294),
]
# Meeus table 47.B: D, M, M', F, latitude coefficient (1e-6 deg)
B = [
 (0,0,0,1,5128122),(0,0,1,1,280602),(0,0,1,-1,277693),(2,0,0,-1,173237),(2,0,-1,1,55413),
 (2,0,-1,-1,46271),(2,0,0,1,32573),(0,0,2,1,17198),(2,0,1,-1,9266),(0,0,2,-1,8822),
 (2,-1,0,-1,8216),(2,0,-2,-1,4324),(2,0,1,1,4200),(2,1,0,-1,-3359),(2,-1,-1,1,2463),
 (2,-1,0,1,2211),(2,-1,-1,-1,2065),(0,1,-1,-1,-1870),(4,0,-1,-1,1828),(0,1,0,1,-1794),
 (0,0,0,3,-1749),(0,1,-1,1,-1565),(1,0,0,1,-1491),(0,1,1,1,-1475),(0,1,1,-1,-1410),
 (0,1,0,-1,-1344),(1,0,0,-1,-1335),(0,0,3,1,1107),(4,0,0,-1,1021),(4,0,-1,1,833),
 (0,0,1,-3,777),(4,0,-2,1,671),(2,0,0,-3,607),(2,0,2,-1,596),(2,-1,1,-1,491),
 (2,0,-2,1,-451),(0,0,3,-1,439),(2,0,2,1,422),(2,0,-3,-1,421),(2,1,-1,1,-366),
 (2,1,0,1,-351),(4,0,0,1,331),(2,-1,1,1,315),(2,-2,0,-1,302),(0,0,1,3,-283),
 (2,1,1,-1,-229),(1,1,0,-1,223),(1,1,0,1,223),(0,1,-2,-1,-220),(2,1,-1,-1,-220),
 (1,0,1,1,-185),(2,-1,-2,-1,181),(0,1,2,1,-177),(4,0,-2,-1,176),(4,-1,-1,-1,166),
 (1,0,1,-1,-164),(4,0,1,-1,132),(1,0,-1,-1,-119),(4,-1,0,-1,115),(2,-2,0,1,107),
]

def moon(jd):
    T = (jd - 2451545.0)/36525
    Lp = 218.3164477 + 481267.88123421*T - 0.0015786*T*T + T**3/538841 - T**4/65194000
    D = 297.8501921 + 445267.1114034*T - 0.0018819*T*T + T**3/545868 - T**4/113065000
    M = 357.5291092 + 35999.0502909*T - 0.0001536*T*T + T**3/24490000
    Mp = 134.9633964 + 477198.8675055*T + 0.0087414*T*T + T**3/69699 - T**4/14712000
    F = 93.2720950 + 483202.0175233*T - 0.0036539*T*T - T**3/3526000 + T**4/863310000
    A1 = 119.75 + 131.849*T; A2 = 53.09 + 479264.290*T; A3 = 313.45 + 481266.484*T
    E = 1 - 0.002516*T - 0.0000074*T*T
    def ef(m): return E**abs(m)
    sl = sum(c*ef(m)*sin(d*D + m*M + mp*Mp + f*F) for d, m, mp, f, c in LR)
    sb = sum(c*ef(m)*sin(d*D + m*M + mp*Mp + f*F) for d, m, mp, f, c in B)
    sl += 3958*sin(A1) + 1962*sin(Lp - F) + 318*sin(A2)
    sb += (-2235*sin(Lp) + 382*sin(A3) + 175*sin(A1 - F) + 175*sin(A1 + F)
           + 127*sin(Lp - Mp) - 115*sin(Lp + Mp))
    lam = norm(Lp + sl/1e6); beta = sb/1e6
    dpsi, eps = nutation(T)
    return lam, beta, equatorial(norm(lam + dpsi), beta, eps)

def chi(a0, d0, a, d):
    return atan2(cos(d0)*sin(a0 - a), sin(d0)*cos(d) - cos(d0)*sin(d)*cos(a0 - a))

def q_angle(H, phi, d):
    return atan2(sin(H), tan(phi)*cos(d) - sin(d)*cos(H))

def tilt_from(jd, sun_ad, moon_ad, lat, lon_west):
    a0, d0 = sun_ad; a, d = moon_ad
    c = chi(a0, d0, a, d)
    H = norm(sidereal_apparent(jd) - lon_west - a)
    q = q_angle(H, lat, d)
    return norm(c - q), c, q, H

def elongation(sun_ad, moon_ad):
    a0, d0 = sun_ad; a, d = moon_ad
    return math.degrees(math.acos(sin(d0)*sin(d) + cos(d0)*cos(d)*cos(a0 - a)))

def worked_examples():
    # checks against Meeus's worked examples
    jd = 2448724.5  # 1992 April 12 0h TD (ex. 47.a, 48.a)
    lam, beta, (a, d) = moon(jd)
    print("47.a moon lam %.6f (133.162655) beta %.6f (-3.229126) alpha %.6f (134.688470) delta %.6f (13.768368)" % (lam, beta, a, d))
    a0, d0 = sun(2448908.5)  # ex. 25.a, 1992 Oct 13.0 TD
    print("25.a sun alpha %.5f (198.38083) delta %.5f (-7.78507)" % (a0, d0))
    print("12.a theta0 mean 1987-04-10 0h: %.6f (197.693195)" % norm(280.46061837 + 360.98564736629*(2446895.5-2451545.0) + 0.000387933*((2446895.5-2451545)/36525)**2))
    dpsi, eps = nutation((2446895.5 - 2451545)/36525)
    print("22.a dpsi %.3f\" (-3.788) eps %.6f (23.443569)" % (dpsi*3600, eps))
    print("48.a chi from published %.3f (285.0)" % norm(chi(20.6579, 8.6964, 134.688470, 13.768368)))
    print("48.a chi from own %.3f" % norm(chi(*sun(jd), a, d)), "sun own", sun(jd))


def figures():
    """The rows of tests/astro/tilt_test.cpp: first from the published
    positions of Meeus's examples 47.a and 48.a, then from this script's own."""
    import datetime
    base = datetime.datetime(1899, 12, 30)
    places = [("52.52 N, 13.40 E", 52.52, -13.40), ("33.87 S, 151.21 E", -33.87, -151.21),
              ("64.15 N, 21.94 W", 64.15, 21.94)]
    jd = 2448724.5
    T = (jd - 2451545) / 36525
    th = norm(280.46061837 + 360.98564736629 * (jd - 2451545.0) + 0.000387933 * T * T - T**3 / 38710000
              + 0.004610 * cos(23.440636))
    for n, la, lo in places:
        c = chi(20.6579, 8.6964, 134.688470, 13.768368)
        H = norm(th - lo - 134.688470)
        q = q_angle(H, la, 13.768368)
        print("published 1992-04-12 00:00", n, "%.3f" % norm(c - q), "chi %.4f q %.4f H %.3f" % (c, q, H))
    for c in [datetime.datetime(1992, 4, 12, 0, 0), datetime.datetime(2024, 3, 17, 18, 0),
              datetime.datetime(2025, 6, 18, 4, 0), datetime.datetime(2017, 5, 15, 9, 0)]:
        t = (c - base).total_seconds() / 86400
        jd = jd_of(t)
        s = sun(jd)
        l, b, m = moon(jd)
        for n, la, lo in places:
            tl, ch, q, H = tilt_from(jd, s, m, la, lo)
            print(c, "%.6f" % t, n, "%.3f" % tl, "elong %.1f" % elongation(s, m), "chi %.3f q %.3f" % (ch, q))


if __name__ == "__main__":
    # tilt_reference.py          the figures of tests/astro/tilt_test.cpp
    # tilt_reference.py --check  this script against Meeus's worked examples
    if "--check" in sys.argv[1:]:
        worked_examples()
    else:
        figures()
