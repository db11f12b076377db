// The dense table's tests.
