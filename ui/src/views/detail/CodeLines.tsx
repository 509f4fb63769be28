// Code text with or without line numbers. Numbered views stop at 800 lines.
export const CODE_LINE_LIMIT = 800;

/** The numbered rows: one trailing line feed dropped, at most 800 lines. */
export function codeRows(text: string): string[] {
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  return body.split("\n").slice(0, CODE_LINE_LIMIT);
}

export function CodeLines({ text, lineNumbers }: { text: string; lineNumbers: boolean }) {
  if (!lineNumbers) return <pre className="doc-code-plain">{text}</pre>;
  return (
    <div className="doc-code-lines">
      {codeRows(text).map((line, i) => (
        <div key={i} className="doc-code-line">
          <span className="ln">{i + 1}</span>
          <span className="lc">{line === "" ? " " : line}</span>
        </div>
      ))}
    </div>
  );
}
