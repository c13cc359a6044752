// Paged answers in the shape the app reads (the Spring Data page layout), and the "sort" query
// parameter ("createdOn,desc", possibly repeated).

export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function nonNegativeInt(text, name, fallback) {
  if (text === undefined) return fallback;
  if (!/^\d+$/.test(String(text))) throw new HttpError(400, `"${name}" must be a non-negative integer`);
  return Number(text);
}

// "sort" values as [{property, descending}], from one or several query values.
export function parseSort(value, allowed) {
  const values = value === undefined ? [] : [].concat(value);
  const orders = [];
  for (const v of values) {
    const parts = String(v).split(',').map((s) => s.trim()).filter((s) => s.length > 0);
    let descending = false;
    const last = parts.at(-1)?.toLowerCase();
    if (last === 'asc' || last === 'desc') {
      descending = last === 'desc';
      parts.pop();
    }
    for (const property of parts) {
      if (!allowed.includes(property)) throw new HttpError(400, `cannot sort by "${property}"`);
      orders.push({ property, descending });
    }
  }
  return orders;
}

export function sortItems(items, orders) {
  if (orders.length === 0) return items;
  const compare = (a, b) => {
    for (const { property, descending } of orders) {
      const x = a[property];
      const y = b[property];
      if (x === y) continue;
      const less = x === undefined || (y !== undefined && x < y);
      return (less ? -1 : 1) * (descending ? -1 : 1);
    }
    return 0;
  };
  return [...items].sort(compare);
}

// One page of `items` (already in answer order) for the query's "page" and "size".
export function pageOf(items, query, sorted) {
  const page = nonNegativeInt(query.page, 'page', 0);
  const size = nonNegativeInt(query.size, 'size', 20);
  if (size < 1) throw new HttpError(400, '"size" must be at least 1');
  const offset = page * size;
  const content = items.slice(offset, offset + size);
  const totalPages = Math.ceil(items.length / size);
  const sort = { empty: !sorted, sorted, unsorted: !sorted };
  return {
    totalElements: items.length,
    totalPages,
    size,
    content,
    number: page,
    sort,
    numberOfElements: content.length,
    first: page === 0,
    last: page >= totalPages - 1,
    pageable: { offset, sort, pageNumber: page, pageSize: size, paged: true, unpaged: false },
    empty: content.length === 0,
  };
}
