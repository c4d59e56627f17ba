// A small local site for the browser-view tests: a page with a button, a field, a link that
// asks for a new window and a download. Prints its port, then serves until killed.
//
//   node browser-view-site.mjs
import http from 'node:http';

const page = `<!doctype html><html><head><title>View test</title></head><body style="margin:0">
<button id="press" style="position:absolute;left:20px;top:20px;width:120px;height:40px"
  onclick="this.textContent = 'pressed'">press me</button>
<input id="field" style="position:absolute;left:20px;top:80px;width:200px;height:30px">
<a id="away" href="/second" target="_blank"
  style="position:absolute;left:20px;top:130px;width:120px;height:30px;display:block">new window</a>
</body></html>`;
const second = '<!doctype html><html><head><title>Second page</title></head><body>second</body></html>';

const server = http.createServer((request, response) => {
  if (request.url === '/download') {
    response.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Disposition': 'attachment; filename="report.txt"' });
    return response.end('report body\n');
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(request.url === '/second' ? second : page);
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
