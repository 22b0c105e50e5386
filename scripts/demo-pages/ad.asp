<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>body{margin:0;padding:2px 6px;font:12px sans-serif;color:#2b4c7e;background:#f2d39a}</style></head>
<body>欢迎使用英语在线 Quillora</body></html>
