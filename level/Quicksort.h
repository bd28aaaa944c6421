// The one quicksort of the level code. Its exact partitioning (Lomuto, the first element of each
// range as pivot) fixes the order of equal elements, and with it the triangle order of the model
// and the build order of the BSP tree, so it must not be replaced by std::sort.
#pragma once

// Sorts a[lo..hi] (inclusive) ascending; less(x, y) is true when x sorts strictly before y.
// The smaller side is sorted by recursion and the larger one by the loop, which keeps the stack
// shallow on sorted input; the two sides are disjoint, so this does not change the result.
template <typename T, typename Less>
void quickSort(T* a, long lo, long hi, Less less) {
    while (lo < hi) {
        long m = lo;
        for (long i = lo + 1; i <= hi; i++) {
            if (less(a[i], a[lo])) {
                m++;
                T t = a[i];
                a[i] = a[m];
                a[m] = t;
            }
        }
        T t = a[lo];
        a[lo] = a[m];
        a[m] = t;
        if (m - lo < hi - m) {
            quickSort(a, lo, m - 1, less);
            lo = m + 1;
        } else {
            quickSort(a, m + 1, hi, less);
            hi = m - 1;
        }
    }
}

// The permutation quickSort(a, lo, hi, less) leaves, without its quadratic passes over elements
// already in place. A pivot that nothing after it sorts before makes quickSort's partition move
// nothing and shrink the range by one; such pivots are stepped over in one pass: along the
// leading run of non-decreasing elements, every one that the smallest element after the run does
// not sort before. A range that is one whole run is sorted already. Every other partition is
// quickSort's own, so the order of equal elements is the same; a range of few distinct keys (the
// model's batches) costs a pass per key instead of a pass per element.
template <typename T, typename Less>
void quickSortSkippingPlaced(T* a, long lo, long hi, Less less) {
    while (lo < hi) {
        long r = lo;
        while (r < hi && !less(a[r + 1], a[r])) r++;
        if (r == hi) return;
        long smallest = r + 1;
        for (long i = r + 2; i <= hi; i++) {
            if (less(a[i], a[smallest])) smallest = i;
        }
        // a[r + 1] sorts before a[r], so this stops inside the run.
        while (!less(a[smallest], a[lo])) lo++;

        long m = lo;
        for (long i = lo + 1; i <= hi; i++) {
            if (less(a[i], a[lo])) {
                m++;
                T t = a[i];
                a[i] = a[m];
                a[m] = t;
            }
        }
        T t = a[lo];
        a[lo] = a[m];
        a[m] = t;
        if (m - lo < hi - m) {
            quickSortSkippingPlaced(a, lo, m - 1, less);
            lo = m + 1;
        } else {
            quickSortSkippingPlaced(a, m + 1, hi, less);
            hi = m - 1;
        }
    }
}
