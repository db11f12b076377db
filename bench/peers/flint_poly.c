/* The subset-sums histogram as FLINT's integer polynomials count it: the product of (1 + x^|v|)
   over the values, built by a shift and an add per value, its coefficients of any size. Reads
   the tool's input on stdin (a count, then the values, any whitespace between) and writes the
   facts that subset-sums --summary writes of the same names, a line "name value" each: distinct,
   least, greatest, mode, mode-count and reference, the counts in full. One core. It takes only
   values whose sums stay inside 32 bits, where the tool's wrapping sums are the true ones. */
#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  long long n;
  if (scanf("%lld", &n) != 1 || n < 0) {
    fprintf(stderr, "flint_poly: no count on standard input\n");
    return 1;
  }
  long long *values = (unsigned long long)n < SIZE_MAX / sizeof *values
                          ? malloc(((size_t)n + 1) * sizeof *values)
                          : NULL;
  if (values == NULL) {
    fprintf(stderr, "flint_poly: out of memory for %lld values\n", n);
    return 1;
  }
  int64_t least = 0, greatest = 0;
  for (long long i = 0; i < n; i++) {
    if (scanf("%lld", &values[i]) != 1) {
      fprintf(stderr, "flint_poly: %lld values announced, %lld given\n", n, i);
      return 1;
    }
    if (values[i] < INT32_MIN || values[i] > INT32_MAX) {
      fprintf(stderr, "flint_poly: %lld is not a 32-bit value\n", values[i]);
      return 1;
    }
    if (values[i] < 0)
      least += values[i];
    else
      greatest += values[i];
    if (least < INT32_MIN || greatest > INT32_MAX) {
      fprintf(stderr, "flint_poly: the sums leave the 32-bit range\n");
      return 1;
    }
  }

  /* The coefficient of x^i counts the subsets of sum least + i: taking a positive value or
     leaving out a negative one both add |v| to the exponent, so each value multiplies by
     1 + x^|v| alike, and a zero by 2. */
  fmpz_poly_t p, shifted;
  fmpz_poly_init(p);
  fmpz_poly_init(shifted);
  fmpz_poly_set_ui(p, 1);
  for (long long i = 0; i < n; i++) {
    slong a = (slong)llabs(values[i]);
    if (a == 0) {
      fmpz_poly_scalar_mul_ui(p, p, 2);
    } else {
      fmpz_poly_shift_left(shifted, p, a);
      fmpz_poly_add(p, p, shifted);
    }
  }

  /* The constant term is 2^zeros and the leading one the greatest sum's: both are reached. */
  slong top = fmpz_poly_degree(p), mode = 0, distinct = 0;
  for (slong i = 0; i <= top; i++) {
    const fmpz *c = fmpz_poly_get_coeff_ptr(p, i);
    if (fmpz_is_zero(c)) continue;
    distinct++;
    if (fmpz_cmp(c, fmpz_poly_get_coeff_ptr(p, mode)) > 0) mode = i;
  }
  printf("distinct %ld\nleast %" PRId64 "\ngreatest %" PRId64 "\nmode %" PRId64 "\nmode-count ",
         (long)distinct, least, least + (int64_t)top, least + (int64_t)mode);
  fmpz_print(fmpz_poly_get_coeff_ptr(p, mode));
  printf("\nreference ");
  fmpz_print(fmpz_poly_get_coeff_ptr(p, top));
  printf("\n");

  fmpz_poly_clear(shifted);
  fmpz_poly_clear(p);
  free(values);
  return fflush(stdout) == 0 ? 0 : 1;
}
