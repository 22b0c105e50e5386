<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>学习中心</title>
<style>body{margin:0;padding:8px;font:12px sans-serif;color:#333;background:#fff}
h1{font-size:14px;color:#2b4c7e;margin:0 0 6px;border-bottom:2px solid #f2a541;padding-bottom:3px}
li{margin:3px 0}p{margin:4px 0}</style></head>
<body><h1>学习中心</h1>
<p>当前课程：基础英语（一）</p><ul><li>第1课 问候与介绍</li><li>第2课 日常用语</li><li>第3课 数字与时间</li></ul>
<p style="color:#8a9bb3">演示页面：由 scripts/start_client.sh 在本机提供。</p></body></html>
