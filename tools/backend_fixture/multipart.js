// A small multipart/form-data reader: enough for one upload of a file part.

export function boundaryOf(contentType) {
  const match = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType ?? '');
  return match ? (match[1] ?? match[2]) : undefined;
}

// Parts as {headers: {lower-case name: value}, headerText, name, filename, contentType, data}.
export function parseMultipart(body, contentType) {
  const boundary = boundaryOf(contentType);
  if (!boundary || !body) return undefined;
  const delimiter = Buffer.from(`--${boundary}`);
  const parts = [];
  let start = body.indexOf(delimiter);
  if (start < 0) return undefined;
  for (;;) {
    start += delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') break; // closing delimiter
    if (body.subarray(start, start + 2).toString() === '\r\n') start += 2;
    const next = body.indexOf(delimiter, start);
    if (next < 0) return undefined; // truncated
    const raw = body.subarray(start, next - 2); // the CRLF before the delimiter belongs to it
    const split = raw.indexOf('\r\n\r\n');
    if (split < 0) return undefined;
    const headerText = raw.subarray(0, split).toString('latin1');
    const headers = {};
    for (const line of headerText.split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headers['content-disposition'] ?? '';
    parts.push({
      headers,
      headerText,
      name: /\bname="([^"]*)"/i.exec(disposition)?.[1],
      filename: /\bfilename="([^"]*)"/i.exec(disposition)?.[1],
      contentType: headers['content-type'],
      data: raw.subarray(split + 4),
    });
    start = next;
  }
  return { boundary, parts };
}

function isText(part) {
  const type = (part.contentType ?? 'text/plain').toLowerCase();
  if (!(type.startsWith('text/') || type.includes('json') || type.includes('xml'))) return false;
  return Buffer.from(part.data.toString('utf8'), 'utf8').equals(part.data);
}

// The request body as text for the request log: binary parts become base64.
export function multipartLogText(body, contentType) {
  const parsed = parseMultipart(body, contentType);
  if (!parsed) return body.toString('utf8');
  const chunks = parsed.parts.map((part) => {
    const data = isText(part) ? part.data.toString('utf8') : part.data.toString('base64');
    return `--${parsed.boundary}\r\n${part.headerText}\r\n\r\n${data}\r\n`;
  });
  return `${chunks.join('')}--${parsed.boundary}--\r\n`;
}
