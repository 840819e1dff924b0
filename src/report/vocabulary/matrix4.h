// A 4 x 4 matrix of doubles and the few products the fits, the uncertainty
// propagation and the planner form with it (four unknowns: the matrices of
// the noise parameters are all of this size).
//
// Every sum runs over the inner index from 0 up, one running sum started at
// 0.0, each term multiplied left to right as written below: the results are
// those of the loops written out by hand in that order, to the last bit.
#pragma once

namespace nf::report {

using Row4 = double[4];

struct Matrix4 {
  double m[4][4] = {};
  Row4& operator[](int i) { return m[i]; }
  const Row4& operator[](int i) const { return m[i]; }
};

struct Vector4 {
  double v[4] = {};
  double& operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
};

// sum over i of x[i] y[i].
inline double dot(const Row4& x, const Row4& y) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) sum += x[i] * y[i];
  return sum;
}

inline double dot(const Vector4& x, const Vector4& y) {
  return dot(x.v, y.v);
}

// a x: element i is sum over k of a[i][k] x[k].
inline Vector4 multiply(const Matrix4& a, const Row4& x) {
  Vector4 out;
  for (int i = 0; i < 4; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += a[i][k] * x[k];
    out[i] = sum;
  }
  return out;
}

// a^T x: element i is sum over k of a[k][i] x[k].
inline Vector4 multiply_transposed(const Matrix4& a, const Row4& x) {
  Vector4 out;
  for (int i = 0; i < 4; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += a[k][i] * x[k];
    out[i] = sum;
  }
  return out;
}

// a b: element (i, j) is sum over k of a[i][k] b[k][j].
inline Matrix4 product(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
  }
  return out;
}

// a b^T: element (i, j) is sum over k of a[i][k] b[j][k].
inline Matrix4 product_transposed(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[j][k];
      out[i][j] = sum;
    }
  }
  return out;
}

// x^T m y: one running sum over i, then k, of x[i] m[i][k] y[k].
inline double quadratic(const Row4& x, const Matrix4& m, const Row4& y) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) sum += x[i] * m[i][k] * y[k];
  }
  return sum;
}

}  // namespace nf::report
