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
